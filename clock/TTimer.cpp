#include "clock/TTimer.h"

#include <unistd.h>

#include "app/MessageCodes.h"
#include "clock/StepLength.h"
#include "clock/TTickProbe.h"
#include "platform/app/Application.h"
#include "platform/app/Messenger.h"

namespace {

constexpr bigtime_t kTickPeriod = StepLength::kTickMicroseconds;
constexpr bigtime_t kFirstTickDelay = 100'000;
constexpr int32 kLastStep = 15;

int32 ClampToInt32(int64 value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32(value);
}

// Serial numbers wrap; one is newer than another when it lies less than half the number
// circle ahead of it.
bool IsNewer(int32 serial, int32 than) { return int32(uint32(serial) - uint32(than)) > 0; }

}  // namespace

TTimer::TTimer(BHandler* view_, BLooper* output_, int32 tempo_, int32 duty_)
    : BLooper(nullptr, B_REAL_TIME_PRIORITY, 100),
      output(output_),
      view(view_),
      tempo(tempo_),
      basetempo(tempo_),
      tempooffset(0),
      lasttick(0),
      halftick(0),
      duty(duty_),
      tick(0),
      step(0),
      shotstep(kLastStep),
      gate(0),
      laststep(kLastStep),
      endstep(kLastStep),
      noteon(false),
      running(false),
      stopatend(false),
      ticking(true),
      extclock(false),
      ticktime(0),
      mode(2),
      starttarget(0),
      endtarget(0),
      clocktarget(0),
      fTeam(be_app ? be_app->Team() : team_id(getpid())) {
  Changetempo(tempo_);
  // Until the first tempo or duty message the gate follows the initial duty directly.
  gate = ClampToInt32(int64(duty) * lasttick / 127);
  ticktime = system_time() + kFirstTickDelay;
  Run();
}

TTimer::Fields TTimer::Peek() const {
  return Fields{output,  view,     tempo,     basetempo, tempooffset, lasttick,
                halftick, duty,    tick,      step,      shotstep,    gate,
                laststep, endstep, noteon,    running,   stopatend,   ticking,
                extclock, ticktime, mode,     starttarget, endtarget, clocktarget};
}

void TTimer::SetTeam(team_id team) { fTeam = team; }

void TTimer::SetTickProbe(TTickProbe* probe) { fProbe = probe; }

void TTimer::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_TICK:
      if (ticking) Timer();
      break;

    case MSG_TEMPO:
      if (!extclock) {
        basetempo = message->FindInt32(FIELD_DATA);
        Changetempo(AppliedTempo());
      }
      if (clocktarget != 0) SendClock(NewChain());
      break;

    case MSG_TEMPO_OFFSET:
      if (!extclock) {
        tempooffset = message->FindInt32(FIELD_DATA);
        Changetempo(AppliedTempo());
      }
      if (clocktarget != 0) SendClock(NewChain());
      break;

    case MSG_DUTY:
      Changeduty(message->FindInt32(FIELD_DATA));
      break;

    case MSG_START:
      if (mode == 0) break;
      if (!running) {
        stopatend = false;
        Start();
        PostToOutput(MSG_START);
      } else {
        // Stop when the step now sounding ends.
        stopatend = true;
        endstep = step;
      }
      break;

    case MSG_REMOTE_START:
      RemoteStart(message);
      break;

    case MSG_RUN_END: {
      // A start that came in while the run's last tick slept has begun a new run already;
      // the old run's end must not stop (or restart) it.
      int32 run;
      if (message->FindInt32(FIELD_RUN, &run) == B_OK && run != fRun) break;
      if (endtarget != 0) SendStart(endtarget, NewChain());
      if (mode == 2 && !stopatend) {
        Start();
      } else {
        running = false;
        PostToOutput(MSG_STOP);
      }
      break;
    }

    case MSG_SELECT:
      mode = message->FindInt32(FIELD_DATA);
      PostToView(MSG_LAMP_OFF);
      shotstep = laststep;
      break;

    case MSG_LAMP: {
      int32 last = message->FindInt16(FIELD_STEP);
      if (last < 0) last = 0;
      if (last > kLastStep) last = kLastStep;
      laststep = endstep = last;
      break;
    }

    case MSG_SHOT:
      if (mode == 0) StartStep();
      break;

    case MSG_BUTTON_UP:
      if (mode == 0) StopStep();
      break;

    case MSG_START_TRIGGER:
      starttarget = message->FindInt32(FIELD_TEAM);
      break;

    case MSG_END_TRIGGER:
      endtarget = message->FindInt32(FIELD_TEAM);
      break;

    case MSG_CLOCK_TARGET:
      ChooseClockTarget(message->FindInt32(FIELD_TEAM));
      break;

    case MSG_EXT_CLOCK:
      ExternalClock(message);
      break;

    case MSG_INT_CLOCK:
      InternalClock();
      break;

    default:
      // Codes the clock does not know (a knob's "msup" among them) are dropped.
      break;
  }
}

bool TTimer::QuitRequested() {
  if (clocktarget != 0) {
    BMessage release(MSG_INT_CLOCK);
    SendToCopy(clocktarget, release);
  }
  ticking = false;
  snooze(300);
  return true;
}

void TTimer::Timer() {
  ticktime += kTickPeriod;
  snooze_until(ticktime);
  if (fProbe != nullptr) fProbe->TickWoke(ticktime, system_time());

  if (gate != 0 && running) {
    if (tick == 0) {
      BMessage on(MSG_NOTE_ON);
      on.AddInt16(FIELD_STEP, int16(step));
      PostToOutput(on);
      noteon = true;
    } else if (tick >= gate && noteon) {
      PostToOutput(MSG_NOTE_OFF);
      noteon = false;
    }
  }

  if (tick == 0) {
    PostToView(MSG_PULSE);
    if (running) {
      BMessage lamp(MSG_LAMP_ON);
      lamp.AddInt16(FIELD_STEP, int16(step));
      PostToView(lamp);
    }
  }

  if (tick == halftick) PostToView(MSG_HALF);

  if (tick < lasttick) {
    tick++;
  } else {
    tick = 0;
    if (running) {
      PostToView(MSG_LAMP_OFF);
      if (step >= endstep) {
        BMessage end(MSG_RUN_END);
        end.AddInt32(FIELD_RUN, fRun);
        PostMessage(&end);
      }
      step++;
    }
  }

  PostMessage(MSG_TICK);
}

void TTimer::Start() { Start(NewChain()); }

void TTimer::Start(const Chain& chain) {
  fRun++;
  running = true;
  tick = 0;
  step = 0;
  endstep = laststep;
  if (starttarget != 0) SendStart(starttarget, chain);
}

void TTimer::StartStep() {
  shotstep = shotstep < laststep ? shotstep + 1 : 0;
  PostToView(MSG_LAMP_OFF);
  BMessage on(MSG_NOTE_ON);
  on.AddInt16(FIELD_STEP, int16(shotstep));
  PostToOutput(on);
  BMessage lamp(MSG_LAMP_ON);
  lamp.AddInt16(FIELD_STEP, int16(shotstep));
  PostToView(lamp);
}

void TTimer::StopStep() { PostToOutput(MSG_NOTE_OFF); }

void TTimer::Changetempo(int32 t) {
  // Outside -1..254 the step length is undefined (2t + 4 reaches 0 at -2); hold the
  // tempo at the nearest end of that range.
  tempo = StepLength::HeldTempo(t);
  lasttick = StepLength::LastTick(tempo);
  UpdateGate();
  halftick = lasttick / 2;
}

void TTimer::Changeduty(int d) {
  duty = d;
  UpdateGate();
}

void TTimer::UpdateGate() {
  gate = StepLength::Gate(duty, lasttick);
}

int32 TTimer::AppliedTempo() const {
  return ClampToInt32(int64(basetempo) + int64(tempooffset));
}

void TTimer::PostToView(uint32 what) {
  BMessage message(what);
  PostToView(message);
}

void TTimer::PostToView(const BMessage& message) {
  if (view == nullptr) return;
  BLooper* window = view->Looper();
  if (window != nullptr) window->PostMessage(&message, view);
}

void TTimer::PostToOutput(uint32 what) {
  BMessage message(what);
  PostToOutput(message);
}

void TTimer::PostToOutput(const BMessage& message) {
  if (output != nullptr) output->PostMessage(&message);
}

TTimer::Chain TTimer::NewChain() {
  if (++fSerial == 0) fSerial = 1;
  return Chain{fTeam, int32(fSerial)};
}

bool TTimer::ContinueChain(const BMessage* message, Chain* chain) {
  int32 origin = 0;
  if (message->FindInt32(FIELD_ORIGIN, &origin) != B_OK || origin <= 0) {
    // A sender that does not mark its chains: begin one here, so that the message ends
    // when it comes back.
    *chain = NewChain();
    return true;
  }
  if (origin == fTeam) return false;
  int32 serial = message->FindInt32(FIELD_SERIAL);
  if (serial == 0) return false;

  ChainRecord* slot = nullptr;
  for (ChainRecord& record : fChains) {
    if (record.origin == origin) {
      slot = &record;
      break;
    }
  }
  if (slot != nullptr) {
    if (!IsNewer(serial, slot->serial)) return false;
  } else {
    // A new origin takes a free record, or the one left unused longest.
    slot = &fChains[0];
    for (ChainRecord& record : fChains) {
      if (record.origin == 0) {
        slot = &record;
        break;
      }
      if (record.used < slot->used) slot = &record;
    }
    slot->origin = origin;
  }
  slot->serial = serial;
  slot->used = ++fChainUse;
  *chain = Chain{origin, serial};
  return true;
}

void TTimer::SendStart(team_id team, const Chain& chain) {
  BMessage start(MSG_REMOTE_START);
  start.AddInt32(FIELD_ORIGIN, chain.origin);
  start.AddInt32(FIELD_SERIAL, chain.serial);
  // This copy's run begins on its next tick.
  start.AddInt64(FIELD_START_TIME, ticktime + kTickPeriod);
  SendToCopy(team, start);
}

void TTimer::SendClock(const Chain& chain) {
  BMessage clock(MSG_EXT_CLOCK);
  clock.AddInt32(FIELD_DATA, tempo);
  clock.AddInt32(FIELD_TICK, tick);
  clock.AddInt32(FIELD_ORIGIN, chain.origin);
  clock.AddInt32(FIELD_SERIAL, chain.serial);
  SendToCopy(clocktarget, clock);
}

void TTimer::SendToCopy(team_id team, BMessage& message) {
  BMessenger(MY_SIG, team).SendMessage(&message, nullptr, B_INFINITE_TIMEOUT);
}

void TTimer::RemoteStart(const BMessage* message) {
  Chain chain;
  if (!ContinueChain(message, &chain)) return;
  if (mode == 0) return;
  // Play the first step together with the copy that sent the start: move the next tick
  // onto the moment its run begins, when that lies between this clock's latest tick and
  // two ticks on. (A moment equal to the latest tick is met by a catch-up tick at once.)
  int64 begins;
  if (message->FindInt64(FIELD_START_TIME, &begins) == B_OK && begins >= ticktime &&
      begins <= ticktime + 2 * kTickPeriod) {
    ticktime = begins - kTickPeriod;
  }
  stopatend = false;
  Start(chain);
  PostToOutput(MSG_START);
}

void TTimer::ExternalClock(const BMessage* message) {
  Chain chain;
  if (!ContinueChain(message, &chain)) return;
  extclock = true;
  basetempo = message->FindInt32(FIELD_DATA);
  int32 position = message->FindInt32(FIELD_TICK);
  // A position past the step's last tick ends the step at the next tick.
  tick = position < 0 ? 0 : position;
  Changetempo(basetempo);
  if (clocktarget == 0) return;
  if (chain.origin != fTeam) {
    BMessage forward(*message);
    SendToCopy(clocktarget, forward);
  } else {
    // The chain begins here: pass the leader's values on, marked as this copy's.
    BMessage forward(MSG_EXT_CLOCK);
    forward.AddInt32(FIELD_DATA, message->FindInt32(FIELD_DATA));
    forward.AddInt32(FIELD_TICK, message->FindInt32(FIELD_TICK));
    forward.AddInt32(FIELD_ORIGIN, chain.origin);
    forward.AddInt32(FIELD_SERIAL, chain.serial);
    SendToCopy(clocktarget, forward);
  }
}

void TTimer::InternalClock() {
  // The panel answers by having the tempo knob send its value again.
  PostToView(MSG_SET_VALUE);
  extclock = false;
}

void TTimer::ChooseClockTarget(int32 team) {
  if (clocktarget != 0) {
    BMessage release(MSG_INT_CLOCK);
    SendToCopy(clocktarget, release);
  }
  clocktarget = team;
  if (clocktarget != 0) SendClock(NewChain());
}
