#pragma once
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "clock/TCopyLinks.h"
#include "clock/TStepTempo.h"
#include "clock/TStudioSync.h"
#include "clock/TTickSchedule.h"
#include "clock/TTimerFields.h"
#include "codes/ClockMessages.h"

class TTickProbe;
class TransportFeed;

// The step clock. A looper on its own real-time thread that ticks every 10 ms against
// absolute deadlines, divides time into steps whose length follows the tempo, opens and
// closes each step's note according to the duty, and runs and repeats the sequence.
//
// Its state is TTimerFields. It owns three plain helpers, each called on its thread only:
// its links to other running copies (TCopyLinks: start trigger, end trigger, clock link),
// its keeping time with other programs (TStudioSync: MIDI clock out, following and leading
// the JACK transport) and its tick schedule (TTickSchedule: when it wakes next and whether
// that begins a step). Its displays (lamps, pulse, a dropped link, a followed tempo) go by
// messenger to `view`, the instrument, which tells every view.
//
// The tick runs inside the handling of the clock's own "str0", so ticks and every other
// message are serialised by one queue: a message that arrives while a tick sleeps is
// handled after that tick and before the next one.
class TTimer : public BLooper, private TTimerFields {
public:
  TTimer(BHandler* view, BLooper* output, int32 tempo, int32 duty);
  ~TTimer() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // A copy of the clock's state. Read it only while the clock's thread is idle (under a
  // virtual time source, once the reading thread has slept), or on the clock's thread.
  using Fields = TTimerFields;
  Fields Peek() const { return *this; }

  // The process id this clock signs its chains of linked starts and clock messages with.
  // It is this copy's team; several clocks in one process (tests, offline runs) each take
  // their own. Call it before posting the clock any message.
  void SetTeam(team_id team) { fLinks.SetTeam(team); }
  team_id Team() const { return fLinks.Team(); }

  // Installs a probe that sees every tick's wake-up (null removes it). Call it before the
  // first "str0" is posted.
  void SetTickProbe(TTickProbe* probe);

  // The transport the "Follow" and "Lead" sync modes read: plain data the output's JACK
  // client leaves once a period (null: none, and those modes tick on their own). Call it
  // before the first "str0" is posted.
  void SetTransport(TransportFeed* transport) { fStudio.SetTransport(transport); }

private:
  using Chain = TCopyLinks::Chain;

  void Timer();
  void Start();
  // A run whose first step plays at `begins`, in `chain`.
  void Start(const Chain& chain, bigtime_t begins);
  void StartStep();
  void StopStep();
  void Changetempo(int32 t);
  void Changeduty(int d);

  void UpdateGate();
  int32 AppliedTempo() const;
  // How long a step lasts at the tempo now applied, to the microsecond.
  bigtime_t StepDuration() const;
  // The moment the step in progress ends.
  bigtime_t StepEnd() const;

  void PostToView(uint32 what);
  void PostToView(const BMessage& message);
  void PostToOutput(uint32 what);
  void PostToOutput(const BMessage& message);

  void SendStart(team_id team, const Chain& chain, bigtime_t begins);
  // To the clock target: stale after `until` (0: a step after the latest tick).
  void SendClock(const Chain& chain, int32 data, int32 position, bigtime_t until);

  void RemoteStart(const BMessage* message);
  void ExternalClock(const BMessage* message);
  void InternalClock();
  void ChooseClockTarget(int32 team);

  BMessenger fView;
  TCopyLinks fLinks;
  // Counts runs, so that the end of a run that a start from another copy has replaced is
  // recognised when it arrives after that start.
  int32 fRun = 0;
  TTickProbe* fProbe = nullptr;

  // Keeping time with other programs, and the plan of the next wake while the transport
  // places the steps.
  void EndRun();
  void SetSync(int32 sync);
  void PlanWake();
  void AfterRollover();

  TStudioSync fStudio;
  TTickSchedule fSchedule;
  // The media time base `ticktime` is counted in.
  int32 fTimeBase = 0;
  // The moment the step in progress began (its tick 0).
  bigtime_t fStepStart = 0;
  TStepTempo fTempo;
};
