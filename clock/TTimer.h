#pragma once
#include "platform/app/Looper.h"
#include "clock/TMidiClock.h"
#include "clock/TTransportFollower.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "clock/TChainRecord.h"
#include "clock/TLinkSender.h"
#include "clock/TTimerFields.h"
#include "codes/ClockMessages.h"

class TTickProbe;
class TransportFeed;

// The step clock. A looper on its own real-time thread that ticks every 10 ms against
// absolute deadlines, divides time into steps whose length follows the tempo, opens and
// closes each step's note according to the duty, runs and repeats the sequence, and links
// to other running copies (start trigger, end trigger, clock link).
//
// Its state is TTimerFields. What it sends to other copies goes through its link sender
// (TLinkSender), so no other process can hold up a tick; which received chains it takes is
// for its chain record (TChainRecord). Its displays (lamps, pulse, a dropped link, a
// followed tempo) go by messenger to `view`, the instrument, which tells every view.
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
  void SetTeam(team_id team);
  team_id Team() const { return fChains.Self(); }

  // Installs a probe that sees every tick's wake-up (null removes it). Call it before the
  // first "str0" is posted.
  void SetTickProbe(TTickProbe* probe);

  // The transport the "Follow" and "Lead" sync modes read: plain data the output's JACK
  // client leaves once a period (null: none, and those modes tick on their own). Call it
  // before the first "str0" is posted.
  void SetTransport(TransportFeed* transport) { fTransport = transport; }

private:
  using Chain = TChainRecord::Chain;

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
  // How long a step lasts at the tempo now applied.
  bigtime_t StepDuration() const;

  void PostToView(uint32 what);
  void PostToView(const BMessage& message);
  void PostToOutput(uint32 what);
  void PostToOutput(const BMessage& message);

  // Finds the chain a received message belongs to, as this copy passes it on. False when
  // the message is to be dropped: handled already, out of date, or not genuine, or a start
  // (`begins`: the moment it names, if any) that this copy is beginning already.
  bool ContinueChain(const BMessage* message, Chain* chain, const bigtime_t* begins = nullptr);
  void SendStart(team_id team, const Chain& chain, bigtime_t begins);
  void SendClock(const Chain& chain, int32 data, int32 position, bigtime_t until);
  // Hands the message to the link sender; the clock never waits on another copy.
  void SendToCopy(team_id team, BMessage& message);

  void RemoteStart(const BMessage* message);
  void ExternalClock(const BMessage* message);
  void InternalClock();
  void ChooseClockTarget(int32 team);
  void LinkLost(team_id team);

  BMessenger fView;
  TLinkSender* fSender;
  BMessenger fSenderMessenger;
  TChainRecord fChains;
  // Counts runs, so that the end of a run that a start from another copy has replaced is
  // recognised when it arrives after that start.
  int32 fRun = 0;
  TTickProbe* fProbe = nullptr;

  // Keeping time with other programs: the Sync menu's choice, the MIDI clock of the step
  // sounding, and the plan of the next wake while the transport places the steps.
  void EndRun();
  void SetSync(int32 sync);
  bool FollowsTransport() const;
  bigtime_t NextWake() const;
  bool StepEnds() const;
  void PlanWake();
  void AfterRollover();
  void FollowStepLength(bigtime_t length);
  void StartClockStep();
  void EndMidiClock();
  void PostMidiClock(uint8 status, bigtime_t when);
  void PostLeadTempo();
  void PostTransport(TransportRequest what);

  int32 fSync = 0;
  TransportFeed* fTransport = nullptr;
  TMidiClock fMidiClock;
  bool fClockPlaying = false;  // a Start went out and no Stop since
  TTransportFollower fFollower;
  TTransportFollower::Plan fPlan;
  int64 fShownTempo = 0;
  // The media time base `ticktime` is counted in.
  int32 fTimeBase = 0;
};
