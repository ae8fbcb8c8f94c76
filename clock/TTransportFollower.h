#pragma once
#include "platform/kernel/OS.h"
#include "platform/midi/TransportState.h"

// Where the step clock's steps begin while it follows a JACK transport: at the moments the
// transport's position crosses a sixteenth note. Asked once a wake, it plans the next one:
// the clock's next tick, or, when a sixteenth comes first, that sixteenth's moment, which
// then begins a step (and a run, when the transport has just started rolling). It never
// calls the transport; it reads the plain state the output's JACK callback left.
//
// The position. With a timebase master it is the one the output's JACK client worked out
// from the master's tempo and the frame (TransportState::beats): exact also for a master
// that counts whole ticks, and going on at the master's last good tempo while it publishes
// nonsense (which the plan tells once, when it begins) or after it has gone. Without a
// master the position is the frame at the clock's own step length.
//
// The steps. The step a run begins with, after a jump of the position, or when joining a
// transport that rolls already, is the one the position falls on: the sixteenth's number,
// counted from the start of the song, modulo the steps of a run. While a run plays no
// sixteenth is skipped or played twice: one whose moment a late wake has just missed is
// played at once. A start the transport is held for (a starting state that knows when it
// will roll) is planned as if it rolled: a transport started from the top plays the first
// step on its first frame.
class TTransportFollower {
public:
  struct Plan {
    bigtime_t wake = 0;        // the next wake
    bool ownTicks = true;      // the transport sets nothing: the clock ticks on its own
    bool stepStarts = false;   // the next wake begins a step
    bool startRun = false;     // ... and a run, at `step`
    bool relocated = false;    // ... at `step`, after the transport jumped
    int32 step = 0;
    bool endRun = false;       // the transport stopped: the run ends with the sounding step
    double stepLength = 0;     // a sixteenth of the transport, in µs (0 when unknown)
    double beatsPerMinute = 0; // the timebase master's tempo (0 without a master); while it
                               // publishes nonsense or after it has gone, its last good one
    bool master = false;       // a master publishes a good position now
    int32 fault = 0;           // what the master began to publish that makes no sense
                               // (a TransportPosition::Fault, told once), else 0
  };

  // The next run starts on the next sixteenth the transport crosses while rolling.
  void Arm() { fArmed = true; }
  void Reset();

  // At the wake `now`; `ownStep` is the clock's own step length (µs), `runLength` the
  // number of steps in a run.
  Plan Next(const TransportState& state, bigtime_t now, bigtime_t tickPeriod, bool running,
            double ownStep, int32 runLength);

  // At the wake that begins a planned step: true when the transport has stopped before
  // that step's sixteenth, so that the run ends instead.
  bool StoppedBefore(const TransportState& state, double ownStep) const;

private:
  // The grid of sixteenths: frames per sixteenth, and the position in sixteenths at the
  // state's frame; false when the state gives none.
  static bool Grid(const TransportState& state, double ownStep, double* framesPerSixteenth,
                   double* position);

  bool fRolling = false;
  bool fArmed = false;
  bool fRelocate = false;
  bool fHaveIndex = false;
  int64 fIndex = 0;           // the sixteenth the latest step began on
  bigtime_t fLastStart = 0;   // and its moment
  double fStepLength = 0;
  uint32 fRelocations = 0;
  bool fSeen = false;
  bool fFaulty = false;       // the master publishes nonsense (told)
};
