#include "clock/TTimer.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "codes/ClockMessages.h"
#include "codes/MessageCodes.h"
#include "clock/StepLength.h"
#include "clock/TTickProbe.h"
#include "codes/PlayMode.h"
#include "platform/app/Application.h"
#include "platform/app/Messenger.h"
#include "platform/midi/TransportFeed.h"

namespace {

constexpr bigtime_t kTickPeriod = StepLength::kTickMicroseconds;
constexpr bigtime_t kFirstTickDelay = 100'000;
constexpr int32 kLastStep = 15;
constexpr uint8 kMidiClock = 0xf8;
constexpr uint8 kMidiStart = 0xfa;
constexpr uint8 kMidiStop = 0xfc;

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
    : BLooper("clock", B_REAL_TIME_PRIORITY, 100),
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
  // Deadlines are media time: the frames of the audio stream the notes play through.
  ticktime = media_time(&fTimeBase) + kFirstTickDelay;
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

    case MSG_TEMPO_OFFSET: {
      int32 offset;
      if (!ReadTempoOffset(*message, &offset)) break;
      if (!extclock) {
        tempooffset = offset;
        Changetempo(AppliedTempo());
      }
      if (clocktarget != 0) SendClock(fChains.Begin(), tempo, tick, 0);
      break;
    }

    case MSG_DUTY:
      Changeduty(message->FindInt32(FIELD_DATA));
      break;

    case MSG_START:
      if (mode == kPlayStep) break;
      if (FollowsTransport()) {
        // The transport runs the runs: the button starts or stops it.
        if (running) {
          PostTransport(kTransportStop);
        } else {
          fFollower.Arm();
          PostTransport(fSync == SYNC_LEAD ? kTransportStartFromZero : kTransportStart);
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
      if (endtarget != 0) SendStart(endtarget, fChains.Begin(), ticktime + kTickPeriod);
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
  EndMidiClock();
  // A transport this copy leads stops with it.
  if (fSync == SYNC_LEAD && running) PostTransport(kTransportStop);
  ticking = false;
  snooze(300);
  return true;
}

void TTimer::Timer() {
  ticktime = NextWake();
  snooze_until_media(&ticktime, &fTimeBase);
  if (fProbe != nullptr) fProbe->TickWoke(ticktime, media_time());
  if (tick == 0 && running && FollowsTransport() && !fPlan.ownTicks &&
      fFollower.StoppedBefore(fTransport->Read(), bigtime_t(lasttick + 1) * kTickPeriod))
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
    if (fSync == SYNC_MIDI_CLOCK) StartClockStep();
    if (running) PostToView(LampOnMessage(step));
  }

  if (tick == halftick) PostToView(MSG_HALF);

  if (FollowsTransport()) PlanWake();
  if (!StepEnds()) {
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

void TTimer::Start() { Start(fChains.Begin(), ticktime + kTickPeriod); }

void TTimer::Start(const Chain& chain, bigtime_t begins) {
  fRun++;
  running = true;
  tick = 0;
  step = 0;
  endstep = laststep;
  fChains.RunBegins(begins);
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
  lasttick = StepLength::LastTick(tempo);
  UpdateGate();
  halftick = lasttick / 2;
  if (fSync == SYNC_LEAD) PostLeadTempo();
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

bool TTimer::ContinueChain(const BMessage* message, Chain* chain, const bigtime_t* begins) {
  // Out of date: held up on the way (a copy that was stopped, a full queue).
  int64 until;
  if (message->FindInt64(FIELD_UNTIL, &until) == B_OK && media_time() > until) return false;
  int32 origin = 0;
  bool marked = message->FindInt32(FIELD_ORIGIN, &origin) == B_OK;
  const int32 serial = message->FindInt32(FIELD_SERIAL);
  const int32 hops = message->FindInt32(FIELD_HOPS);
  TChainRecord::Verdict verdict =
      begins != nullptr
          ? fChains.TakeStart(marked, origin, serial, hops, message->SenderTeam(), begins,
                              system_time(), chain)
          : fChains.Take(marked, origin, serial, hops, message->SenderTeam(), system_time(),
                         chain);
  if (verdict != TChainRecord::kNew) return false;
  // As this copy passes it on.
  if (marked) chain->hops++;
  return true;
}

void TTimer::SendStart(team_id team, const Chain& chain, bigtime_t begins) {
  BMessage start(MSG_REMOTE_START);
  start.AddInt32(FIELD_ORIGIN, chain.origin);
  start.AddInt32(FIELD_SERIAL, chain.serial);
  start.AddInt32(FIELD_HOPS, chain.hops);
  // The moment the run begins, passed on unchanged from copy to copy. A start held up on
  // its way to the next copy until a step after that moment, or after this copy's next tick
  // when the moment has passed, is stale.
  start.AddInt64(FIELD_START_TIME, begins);
  start.AddInt64(FIELD_UNTIL, std::max(begins, media_time() + kTickPeriod) + StepDuration());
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
  int64 begins = 0;
  const bool named = message->FindInt64(FIELD_START_TIME, &begins) == B_OK;
  Chain chain;
  // A start for the moment the run in progress began is one this copy is beginning already.
  if (!ContinueChain(message, &chain, named ? &begins : nullptr)) return;
  if (mode == kPlayStep) return;
  // The run begins on the moment the start names: the moment the first copy's run began,
  // however many copies passed the start on. That moment may lie up to two ticks ahead of
  // now, or behind it, when the start came in while a tick slept or took hops of a tick
  // each: the step the run is in by now then plays at once, on its own moment (the steps
  // before it are over), and the clock keeps the first copy's grid from then on. "Now" is
  // the latest tick, or the media time when a tick woke late and the clock is behind. A
  // moment further ahead, or a whole run ago, is met at the next tick as usual.
  const bigtime_t length = StepDuration();
  const bigtime_t latest = std::max(ticktime, media_time());
  bigtime_t moment = ticktime + kTickPeriod;
  int32 from = 0;
  if (named && begins <= latest + 2 * kTickPeriod &&
      begins > latest - length * (laststep + 1)) {
    moment = begins;
    if (begins <= latest) from = int32((latest - begins) / length);
    ticktime = begins + from * length - kTickPeriod;
  }
  stopatend = false;
  Start(chain, moment);
  step = from;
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
  // The instrument answers with the tempo knob's value again.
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

void TTimer::EndRun() {
  running = false;
  fChains.RunEnded();
  PostToOutput(MSG_STOP);
  EndMidiClock();
  if (fSync == SYNC_LEAD) PostTransport(kTransportStop);
}

void TTimer::SetSync(int32 sync) {
  if (sync < SYNC_OFF || sync > SYNC_LEAD || sync == fSync) return;
  if (sync != SYNC_MIDI_CLOCK) EndMidiClock();
  if (fSync == SYNC_FOLLOW && !extclock) Changetempo(AppliedTempo());
  fSync = sync;
  fFollower.Reset();
  fPlan = TTransportFollower::Plan();
  BMessage forward(MSG_SYNC);
  forward.AddInt32(FIELD_DATA, sync);
  PostToOutput(forward);
  if (sync == SYNC_LEAD) PostLeadTempo();
  if (sync != SYNC_FOLLOW && fShownTempo != 0) {
    fShownTempo = 0;
    BMessage shown(MSG_TRANSPORT_TEMPO);
    shown.AddInt64(FIELD_DATA, 0);
    PostToView(shown);
  }
}

bool TTimer::FollowsTransport() const {
  return fTransport != nullptr && (fSync == SYNC_FOLLOW || fSync == SYNC_LEAD);
}

bigtime_t TTimer::NextWake() const {
  if (FollowsTransport() && !fPlan.ownTicks) return fPlan.wake;
  return ticktime + kTickPeriod;
}

bool TTimer::StepEnds() const {
  if (FollowsTransport() && !fPlan.ownTicks) return fPlan.stepStarts;
  return tick >= lasttick;
}

// Reads the transport and plans the next wake: the next tick, or the next sixteenth's
// moment when that comes first.
void TTimer::PlanWake() {
  const TransportState state = fTransport->Read();
  fPlan = fFollower.Next(state, ticktime, kTickPeriod, running,
                         bigtime_t(lasttick + 1) * kTickPeriod, laststep + 1);
  if (fPlan.endRun && running && !stopatend) {
    stopatend = true;
    endstep = step;
  }
  if (fSync != SYNC_FOLLOW) return;
  // The master's tempo sets the clock's, for the lamp and the gate; the knob has no say.
  if (fPlan.beatsPerMinute > 0 && fPlan.stepLength > 0) FollowStepLength(fPlan.stepLength);
  const int64 shown = std::llround(fPlan.beatsPerMinute * 1e6);
  if (shown != fShownTempo) {
    fShownTempo = shown;
    BMessage tempoShown(MSG_TRANSPORT_TEMPO);
    tempoShown.AddInt64(FIELD_DATA, shown);
    PostToView(tempoShown);
  }
}

void TTimer::AfterRollover() {
  if (FollowsTransport() && !fPlan.ownTicks) {
    if (fPlan.startRun && mode != kPlayStep) {
      stopatend = false;
      Start();
      PostToOutput(MSG_START);
    } else if (fPlan.relocated && running) {
      step = fPlan.step;
    }
  }
  if (fSync == SYNC_MIDI_CLOCK) {
    // The clocks of the step sounding that fall before the next wake.
    bigtime_t moments[TMidiClock::kClocksPerStep];
    const int count = fMidiClock.Due(NextWake(), moments, TMidiClock::kClocksPerStep);
    for (int i = 0; i < count; i++) PostMidiClock(kMidiClock, moments[i]);
  }
}

void TTimer::FollowStepLength(bigtime_t length) {
  const int64 ticks = (length + kTickPeriod / 2) / kTickPeriod;
  const int32 last = ticks > 1 ? ClampToInt32(ticks - 1) : 0;
  if (last == lasttick) return;
  lasttick = last;
  UpdateGate();
  halftick = lasttick / 2;
}

void TTimer::StartClockStep() {
  if (running && !fClockPlaying) {
    PostMidiClock(kMidiStart, ticktime);
    fClockPlaying = true;
  }
  fMidiClock.StepStarts(ticktime, bigtime_t(lasttick + 1) * kTickPeriod);
}

// The run has ended: Stop goes out when its last step ends, after the step's clocks.
void TTimer::EndMidiClock() {
  if (!fClockPlaying) return;
  fClockPlaying = false;
  PostMidiClock(kMidiStop, ticktime + kTickPeriod);
}

void TTimer::PostMidiClock(uint8 status, bigtime_t when) {
  PostToOutput(MidiClockMessage(status, when));
}

void TTimer::PostLeadTempo() {
  PostToOutput(LeadTempoMessage(bigtime_t(lasttick + 1) * kTickPeriod));
}

void TTimer::PostTransport(TransportRequest what) {
  PostToOutput(TransportMessage(what));
}
