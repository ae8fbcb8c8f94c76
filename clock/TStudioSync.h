#pragma once
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "codes/ClockMessages.h"
#include "clock/TMidiClock.h"
#include "clock/TTransportFollower.h"

class BHandler;
class BLooper;
class TransportFeed;

// The step clock's part in keeping time with other programs, as the Sync menu chooses: the
// MIDI clock it sends with its steps (Start, six clocks a step, Stop), and the JACK
// transport it follows or leads (the plan of its wakes while the transport places the
// steps, the tempo it publishes, the starts and stops it asks of the transport, the
// followed tempo it shows). What it sends goes to the note output, which owns the port and
// the transport; the tempo it shows goes to the panel view.
//
// A plain class the clock owns and calls on its own thread only; it allocates nothing
// there.
class TStudioSync {
public:
  using Plan = TTransportFollower::Plan;

  TStudioSync(BLooper* output, BHandler* view);

  // The transport "Follow" and "Lead" read (null: none, and those modes tick on their own).
  void SetTransport(TransportFeed* transport) { fTransport = transport; }

  int32 Mode() const { return fSync; }
  // A Sync choice this clock takes: known and not the one in use.
  bool Accepts(int32 sync) const;
  // Takes a Sync choice (one it accepts) and tells the output; `stepLength` is the
  // clock's own step, the tempo to publish when it leads.
  void Choose(int32 sync, bigtime_t stepLength);
  // The transport places the steps: Follow or Lead, with a transport to read.
  bool FollowsTransport() const;
  bool Leads() const;
  bool SendsMidiClock() const;

  // The run's next step goes out on the transport's next sixteenth.
  void Arm() { fFollower.Arm(); }
  // Reads the transport at the wake `now` and plans the next wake (see TTransportFollower).
  // While following, shows the master's tempo on the panel. A master that begins to
  // publish nonsense is reported to the output, which says so in one line; `ownBpm` is
  // the tempo played on.
  Plan PlanWake(bigtime_t now, bigtime_t tickPeriod, bool running, double ownStep,
                int32 runLength);
  // At the wake that begins a planned step: the transport stopped before its sixteenth.
  bool StoppedBefore(double ownStep);

  // Step `step` of the run starts at `start` and lasts `length`: its MIDI clocks. When a
  // run is `running` and no Start has gone yet, a run from its first step sends Start
  // first, one from a later step Song Position Pointer (that step, in sixteenths) and
  // Continue.
  void StartClockStep(bool running, int32 step, bigtime_t start, bigtime_t length);
  // The step in progress now ends at `end`: its clocks still to come follow.
  void ClockStepEndsAt(bigtime_t end) { fMidiClock.EndsAt(end); }
  // Where the next clock falls: the moment a run begins, when it begins on the clock's grid.
  bigtime_t NextClock() const { return fMidiClock.NextMoment(); }
  // Posts the step's clocks that fall before `until`.
  void GiveMidiClocks(bigtime_t until);
  // The run has ended: Stop goes out at `when`, after the step's clocks.
  void EndMidiClock(bigtime_t when);

  // The tempo to publish while leading: steps of `stepLength` µs, or exactly `microBpm`
  // (when not 0).
  void PostLeadTempo(bigtime_t stepLength, int64 microBpm);
  // Asks the transport to start, to start from its first frame, or to stop.
  void PostTransport(TransportRequest what);

private:
  void PostToOutput(const BMessage& message);
  void PostToView(const BMessage& message);

  BLooper* fOutput;
  BMessenger fView;
  int32 fSync = 0;
  TransportFeed* fTransport = nullptr;
  TMidiClock fMidiClock;
  bool fClockPlaying = false;  // a Start went out and no Stop since
  TTransportFollower fFollower;
  int64 fShownTempo = 0;
};
