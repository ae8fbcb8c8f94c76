#include "clock/TTimer.h"

#include <sys/random.h>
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

// Seeds the serials of this clock's chains, so that no other copy can foretell them.
uint64 SerialSeed(team_id team) {
  uint64 seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed)) seed = 0;
  return seed ^ (uint64(uint32(team)) << 32) ^ uint64(system_time());
}

team_id OwnTeam() { return be_app ? be_app->Team() : team_id(getpid()); }

}  // namespace

TTimer::TTimer(BHandler* view_, BLooper* output_, int32 tempo_, int32 duty_)
    : BLooper(nullptr, B_REAL_TIME_PRIORITY, 100),
      TTimerFields{output_, view_,   tempo_,     tempo_, 0,     0,     0,          duty_,
                   0,       0,       kLastStep,  0,      kLastStep, kLastStep, false, false,
                   false,   true,    false,      0,      2,     0,     0,          0},
      fView(view_),
      fSender(new TLinkSender(this)),
      fSenderMessenger(fSender),
      fChains(OwnTeam(), SerialSeed(OwnTeam())) {
  Changetempo(tempo_);
  // Until the first tempo or duty message the gate follows the initial duty directly.
  gate = ClampToInt32(int64(duty) * lasttick / 127);
  ticktime = system_time() + kFirstTickDelay;
  Run();
}

TTimer::~TTimer() {
  // The sender goes after whatever the clock posted it last (a quitting clock's "iclk").
  fSenderMessenger.SendMessage(B_QUIT_REQUESTED);
}

void TTimer::SetTeam(team_id team) { fChains.SetSelf(team); }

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
      if (clocktarget != 0) SendClock(fChains.Begin(), tempo, tick, 0);
      break;

    case MSG_TEMPO_OFFSET:
      if (!extclock) {
        tempooffset = message->FindInt32(FIELD_DATA);
        Changetempo(AppliedTempo());
      }
      if (clocktarget != 0) SendClock(fChains.Begin(), tempo, tick, 0);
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
      if (endtarget != 0) SendStart(endtarget, fChains.Begin());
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

    case MSG_LINK_LOST:
      LinkLost(message->FindInt32(FIELD_TEAM));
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

void TTimer::Start() { Start(fChains.Begin()); }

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

bigtime_t TTimer::StepDuration() const { return bigtime_t(lasttick + 1) * kTickPeriod; }

void TTimer::PostToView(uint32 what) {
  BMessage message(what);
  PostToView(message);
}

void TTimer::PostToView(const BMessage& message) { fView.SendMessage(&message); }

void TTimer::PostToOutput(uint32 what) {
  BMessage message(what);
  PostToOutput(message);
}

void TTimer::PostToOutput(const BMessage& message) {
  if (output != nullptr) output->PostMessage(&message);
}

bool TTimer::ContinueChain(const BMessage* message, Chain* chain) {
  // Out of date: held up on the way (a copy that was stopped, a full queue).
  int64 until;
  if (message->FindInt64(FIELD_UNTIL, &until) == B_OK && system_time() > until) return false;
  int32 origin = 0;
  bool marked = message->FindInt32(FIELD_ORIGIN, &origin) == B_OK;
  TChainRecord::Verdict verdict =
      fChains.Take(marked, origin, message->FindInt32(FIELD_SERIAL),
                   message->FindInt32(FIELD_HOPS), message->SenderTeam(), system_time(), chain);
  if (verdict != TChainRecord::kNew) return false;
  // As this copy passes it on.
  if (marked) chain->hops++;
  return true;
}

void TTimer::SendStart(team_id team, const Chain& chain) {
  BMessage start(MSG_REMOTE_START);
  start.AddInt32(FIELD_ORIGIN, chain.origin);
  start.AddInt32(FIELD_SERIAL, chain.serial);
  start.AddInt32(FIELD_HOPS, chain.hops);
  // This copy's run begins on its next tick; a start that arrives a step later is stale.
  const bigtime_t begins = ticktime + kTickPeriod;
  start.AddInt64(FIELD_START_TIME, begins);
  start.AddInt64(FIELD_UNTIL, begins + StepDuration());
  SendToCopy(team, start);
}

void TTimer::SendClock(const Chain& chain, int32 data, int32 position, bigtime_t until) {
  BMessage clock(MSG_EXT_CLOCK);
  clock.AddInt32(FIELD_DATA, data);
  clock.AddInt32(FIELD_TICK, position);
  clock.AddInt32(FIELD_ORIGIN, chain.origin);
  clock.AddInt32(FIELD_SERIAL, chain.serial);
  clock.AddInt32(FIELD_HOPS, chain.hops);
  clock.AddInt64(FIELD_UNTIL, until != 0 ? until : ticktime + StepDuration());
  SendToCopy(clocktarget, clock);
}

void TTimer::SendToCopy(team_id team, BMessage& message) {
  message.AddInt32(FIELD_TO, team);
  fSenderMessenger.SendMessage(&message);
}

void TTimer::RemoteStart(const BMessage* message) {
  Chain chain;
  if (!ContinueChain(message, &chain)) return;
  if (mode == 0) return;
  // Play the first step together with the copy that sent the start: the next tick falls on
  // the moment its run begins. That moment may lie up to two ticks ahead of this clock's
  // latest tick, or behind it by less than a tick when the start came in while that tick
  // slept: the next tick then runs at once, on the starter's moment.
  int64 begins;
  if (message->FindInt64(FIELD_START_TIME, &begins) == B_OK &&
      begins > ticktime - kTickPeriod && begins <= ticktime + 2 * kTickPeriod) {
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
  // The leader's values go on as they came, with nothing else a peer may have added.
  int64 until = 0;
  message->FindInt64(FIELD_UNTIL, &until);
  SendClock(chain, message->FindInt32(FIELD_DATA), message->FindInt32(FIELD_TICK), until);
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
  if (clocktarget != 0) SendClock(fChains.Begin(), tempo, tick, 0);
}

void TTimer::LinkLost(team_id team) {
  if (team <= 0) return;
  int32 links = 0;
  auto drop = [&](int32* target, int32 link, uint32 menu) {
    if (*target != team) return;
    *target = 0;
    links |= link;
    BMessage off(MSG_LINK_OFF);
    off.AddInt32(FIELD_DATA, int32(menu));
    PostToView(off);
  };
  drop(&starttarget, TLinkSender::kStartTrigger, MSG_START_TRIGGER);
  drop(&endtarget, TLinkSender::kEndTrigger, MSG_END_TRIGGER);
  drop(&clocktarget, TLinkSender::kClockOut, MSG_CLOCK_TARGET);
  // Whatever the clock posted for that copy until now is dropped; the sender reports.
  BMessage dropped(MSG_LINK_DROPPED);
  dropped.AddInt32(FIELD_TEAM, team);
  dropped.AddInt32(FIELD_DATA, links);
  fSenderMessenger.SendMessage(&dropped);
}
