#include "clock/TTimer.h"

#include <algorithm>
#include <cmath>

#include "codes/MessageCodes.h"
#include "clock/StepLength.h"
#include "clock/TTickProbe.h"
#include "codes/PlayMode.h"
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

}  // namespace

TTimer::TTimer(BHandler* view_, BLooper* output_, int32 tempo_, int32 duty_)
    : BLooper("clock", B_REAL_TIME_PRIORITY, 100),
      TTimerFields{output_, view_,   tempo_,     tempo_, 0,     0,     0,          duty_,
                   0,       0,       kLastStep,  0,      kLastStep, kLastStep, false, false,
                   false,   true,    false,      0,      2,     0,     0,          0,
                   0,       0},
      fView(view_),
      fLinks(this),
      fStudio(output_, view_),
      fSchedule(kTickPeriod) {
  Changetempo(tempo_);
  // Until the first tempo or duty message the gate follows the initial duty directly.
  gate = ClampToInt32(int64(duty) * lasttick / 127);
  // Deadlines are media time: the frames of the audio stream the notes play through.
  ticktime = media_time(&fTimeBase) + kFirstTickDelay;
  Run();
}

// The link sender goes with fLinks, after whatever the clock posted it last.
TTimer::~TTimer() = default;

void TTimer::SetTickProbe(TTickProbe* probe) { fProbe = probe; }

void TTimer::MessageReceived(BMessage* message) {
  switch (message->what) {
    case MSG_TICK:
      if (ticking) Timer();
      break;

    case MSG_TEMPO:
      // The user's tempo: a followed master's, kept since it went, gives way to it.
      fTempo.Follow(0);
      if (!extclock) {
        basetempo = message->FindInt32(FIELD_DATA);
        Changetempo(AppliedTempo());
      }
      if (clocktarget != 0) SendClock(fLinks.Begin(), tempo, tick, 0);
      break;

    case MSG_EXACT_TEMPO: {
      int64 exact = 0;
      message->FindInt64(FIELD_DATA, &exact);
      exacttempo = exact <= 0 ? 0 : std::clamp(exact, kLowestExactTempo, kHighestExactTempo);
      fTempo.Follow(0);
      if (!extclock) Changetempo(AppliedTempo());
      if (clocktarget != 0) SendClock(fLinks.Begin(), tempo, tick, 0);
      break;
    }

    case MSG_TEMPO_OFFSET: {
      int32 offset;
      if (!ReadTempoOffset(*message, &offset)) break;
      if (!extclock) {
        tempooffset = offset;
        Changetempo(AppliedTempo());
      }
      if (clocktarget != 0) SendClock(fLinks.Begin(), tempo, tick, 0);
      break;
    }

    case MSG_DUTY:
      Changeduty(message->FindInt32(FIELD_DATA));
      break;

    case MSG_START:
      if (mode == kPlayStep) break;
      if (fStudio.FollowsTransport()) {
        // The transport runs the runs: the button starts or stops it.
        if (running) {
          fStudio.PostTransport(kTransportStop);
        } else {
          fStudio.Arm();
          fStudio.PostTransport(fStudio.Leads() ? kTransportStartFromZero : kTransportStart);
        }
        break;
      }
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
      if (endtarget != 0) SendStart(endtarget, fLinks.Begin(), ticktime + kTickPeriod);
      if (mode == kPlayRepeat && !stopatend) {
        Start();
      } else {
        EndRun();
      }
      break;
    }

    case MSG_SYNC:
      SetSync(message->FindInt32(FIELD_DATA));
      break;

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
      if (mode == kPlayStep) StartStep();
      break;

    case MSG_BUTTON_UP:
      if (mode == kPlayStep) StopStep();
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
      fLinks.Lost(message->FindInt32(FIELD_TEAM), &starttarget, &endtarget, &clocktarget, fView);
      break;

    default:
      // Codes the clock does not know (a knob's "msup" among them) are dropped.
      break;
  }
}

bool TTimer::QuitRequested() {
  if (clocktarget != 0) fLinks.Release(clocktarget);
  fStudio.EndMidiClock(fSchedule.NextWake(ticktime));
  // A transport this copy leads stops with it.
  if (fStudio.Leads() && running) fStudio.PostTransport(kTransportStop);
  ticking = false;
  snooze(300);
  return true;
}

void TTimer::Timer() {
  ticktime = fSchedule.NextWake(ticktime);
  snooze_until_media(&ticktime, &fTimeBase);
  if (fProbe != nullptr) fProbe->TickWoke(ticktime, media_time());
  fSchedule.Woke(ticktime);
  if (tick == 0) fStepStart = ticktime;
  if (tick == 0 && running && fSchedule.Transported() && fStudio.StoppedBefore(steplength))
    EndRun();

  if (gate != 0 && running) {
    if (tick == 0) {
      PostToOutput(NoteOnMessage(step));
      noteon = true;
    } else if (tick >= gate && noteon) {
      PostToOutput(NoteOffMessage());
      noteon = false;
    }
  }

  if (tick == 0) {
    PostToView(MSG_PULSE);
    if (fStudio.SendsMidiClock())
      fStudio.StartClockStep(running, step, ticktime, StepEnd() - ticktime);
    if (running) PostToView(LampOnMessage(step));
  }

  if (tick == halftick) PostToView(MSG_HALF);

  if (fStudio.FollowsTransport()) PlanWake();
  if (!fSchedule.StepEnds(tick, lasttick, ticktime)) {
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
  AfterRollover();

  PostMessage(MSG_TICK);
}

void TTimer::Start() {
  // At the next wake: the next tick, or the end of an exact step that ends first.
  bigtime_t begins = fSchedule.Transported() ? ticktime + kTickPeriod : fSchedule.NextWake(ticktime);
  if (!fSchedule.Transported()) {
    // Sending MIDI clock, a run begins on the clock's next clock, so that the clock goes on
    // at its spacing into the run.
    if (fStudio.SendsMidiClock() && fStudio.NextClock() > ticktime) {
      begins = fStudio.NextClock();
      ticktime = begins - kTickPeriod;
    }
    // Exact steps go on on their grid when the run begins on one of its boundaries.
    if (fSchedule.Exact() && begins != fSchedule.Boundary()) fSchedule.BeginAt(begins);
  }
  Start(fLinks.Begin(), begins);
}

void TTimer::Start(const Chain& chain, bigtime_t begins) {
  fRun++;
  running = true;
  tick = 0;
  step = 0;
  endstep = laststep;
  fLinks.RunBegins(begins);
  if (starttarget != 0) SendStart(starttarget, chain, begins);
}

void TTimer::StartStep() {
  shotstep = shotstep < laststep ? shotstep + 1 : 0;
  PostToView(MSG_LAMP_OFF);
  PostToOutput(NoteOnMessage(shotstep));
  PostToView(LampOnMessage(shotstep));
}

void TTimer::StopStep() { PostToOutput(NoteOffMessage()); }

void TTimer::Changetempo(int32 t) {
  // Outside -1..254 the step length is undefined (2t + 4 reaches 0 at -2); hold the
  // tempo at the nearest end of that range.
  tempo = StepLength::HeldTempo(t);
  const double exact =
      fTempo.ExactStep(fStudio.Mode() == SYNC_FOLLOW, extclock, exacttempo, tempooffset);
  const TStepTempo::Step s = exact > 0 ? TStepTempo::Exact(exact) : TStepTempo::Whole(tempo);
  steplength = s.length;
  lasttick = s.lasttick;
  halftick = s.halftick;
  UpdateGate();
  fSchedule.SetExactLength(exact, fStepStart, ticktime);
  // The MIDI clocks still to come of the step sounding follow its new end.
  if (fStudio.SendsMidiClock() && tick != 0) fStudio.ClockStepEndsAt(StepEnd());
  if (fStudio.Leads()) fStudio.PostLeadTempo(StepDuration(), TStepTempo::MicroBpmOf(exact));
}

bigtime_t TTimer::StepEnd() const {
  return fSchedule.StepEnd(fStepStart, steplength, tick, lasttick, ticktime);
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

bigtime_t TTimer::StepDuration() const { return std::llround(steplength); }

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

void TTimer::SendStart(team_id team, const Chain& chain, bigtime_t begins) {
  fLinks.SendStart(team, chain, begins, StepDuration());
}

void TTimer::SendClock(const Chain& chain, int32 data, int32 position, bigtime_t until) {
  const double exact =
      fTempo.ExactStep(fStudio.Mode() == SYNC_FOLLOW, extclock, exacttempo, tempooffset);
  fLinks.SendClock(clocktarget, chain, data, position,
                   until != 0 ? until : ticktime + StepDuration(), TStepTempo::MicroBpmOf(exact));
}

void TTimer::RemoteStart(const BMessage* message) {
  int64 begins = 0;
  const bool named = message->FindInt64(FIELD_START_TIME, &begins) == B_OK;
  Chain chain;
  // A start for the moment the run in progress began is one this copy is beginning already.
  if (!fLinks.Continue(message, &chain, named ? &begins : nullptr)) return;
  if (mode == kPlayStep) return;
  const TCopyLinks::Entry entry = TCopyLinks::Place(named, begins, ticktime, media_time(),
                                                    StepDuration(), laststep + 1, kTickPeriod);
  ticktime = entry.ticktime;
  if (fSchedule.Exact() && !fSchedule.Transported()) fSchedule.BeginAt(ticktime + kTickPeriod);
  stopatend = false;
  Start(chain, entry.moment);
  step = entry.from;
  PostToOutput(MSG_START);
}

void TTimer::ExternalClock(const BMessage* message) {
  Chain chain;
  if (!fLinks.Continue(message, &chain)) return;
  extclock = true;
  basetempo = message->FindInt32(FIELD_DATA);
  // A leader at an exact tempo says so; one that knows only whole ticks does not.
  int64 exact = 0;
  message->FindInt64(FIELD_MICRO_BPM, &exact);
  fTempo.Link(exact);
  int32 position = message->FindInt32(FIELD_TICK);
  // A position past the step's last tick ends the step at the next tick.
  tick = position < 0 ? 0 : position;
  Changetempo(basetempo);
  // At an exact tempo the leader's tick tells where its step began.
  if (fSchedule.Exact() && !fSchedule.Transported()) {
    fStepStart = ticktime + kTickPeriod - bigtime_t(tick) * kTickPeriod;
    fSchedule.Realign(fStepStart, ticktime);
  }
  if (clocktarget == 0) return;
  // The leader's values go on as they came, with nothing else a peer may have added.
  int64 until = 0;
  message->FindInt64(FIELD_UNTIL, &until);
  fLinks.SendClock(clocktarget, chain, message->FindInt32(FIELD_DATA),
                   message->FindInt32(FIELD_TICK), until != 0 ? until : ticktime + StepDuration(),
                   fTempo.Linked());
}

void TTimer::InternalClock() {
  // The instrument answers with the tempo knob's value again.
  PostToView(MSG_SET_VALUE);
  extclock = false;
}

void TTimer::ChooseClockTarget(int32 team) {
  if (clocktarget != 0) fLinks.Release(clocktarget);
  clocktarget = team;
  if (clocktarget != 0) SendClock(fLinks.Begin(), tempo, tick, 0);
}

void TTimer::EndRun() {
  running = false;
  fLinks.RunEnded();
  PostToOutput(MSG_STOP);
  fStudio.EndMidiClock(fSchedule.NextWake(ticktime));
  if (fStudio.Leads()) fStudio.PostTransport(kTransportStop);
}

void TTimer::SetSync(int32 sync) {
  if (!fStudio.Accepts(sync)) return;
  if (sync != SYNC_MIDI_CLOCK) fStudio.EndMidiClock(fSchedule.NextWake(ticktime));
  fSchedule.OwnTicks();
  if (fStudio.Mode() == SYNC_FOLLOW) {
    fTempo.Follow(0);
    if (!extclock) Changetempo(AppliedTempo());
  }
  fStudio.Choose(sync, StepDuration());
}

// Reads the transport and plans the next wake: the next tick, or the next sixteenth's
// moment when that comes first.
void TTimer::PlanWake() {
  const TTickSchedule::Plan plan =
      fStudio.PlanWake(ticktime, kTickPeriod, running, steplength, laststep + 1);
  fSchedule.Take(plan, fStepStart, ticktime);
  if (plan.endRun && running && !stopatend) {
    stopatend = true;
    endstep = step;
  }
  // Following, the master's tempo sets the clock's, for the lamp and the gate (the knob has
  // no say), and stays exactly as it was when the master goes, until the user sets one.
  if (fStudio.Mode() == SYNC_FOLLOW && plan.master && plan.stepLength > 0 &&
      plan.stepLength != fTempo.Followed()) {
    fTempo.Follow(plan.stepLength);
    Changetempo(tempo);
  }
}

void TTimer::AfterRollover() {
  if (fSchedule.Transported()) {
    const TTickSchedule::Plan& plan = fSchedule.Planned();
    if (plan.startRun && mode != kPlayStep) {
      stopatend = false;
      Start();
      step = plan.step;
      PostToOutput(MSG_START);
    } else if (plan.relocated && running) {
      step = plan.step;
    }
  }
  // The clocks of the step sounding that fall before the next wake.
  if (fStudio.SendsMidiClock()) fStudio.GiveMidiClocks(fSchedule.NextWake(ticktime));
}
