#pragma once
#include "platform/kernel/OS.h"
#include "platform/midi/TransportState.h"

// Where the step clock's steps begin while it follows a JACK transport: at the moments the
// transport's position crosses a sixteenth note. The position comes from the timebase
// master's bar, beat and tick, or, when there is none, from the frame at the clock's own
// step length. Asked once a wake, it plans the next one: the clock's next tick, or, when a
// sixteenth comes first, that sixteenth's moment, which then begins a step (and a run, when
// the transport has just started rolling). It never calls the transport; it reads the
// plain state the output's JACK callback left.
class TTransportFollower {
public:
  struct Plan {
    bigtime_t wake = 0;        // the next wake
    bool ownTicks = true;      // the transport sets nothing: the clock ticks on its own
    bool stepStarts = false;   // the next wake begins a step
    bool startRun = false;     // ... and a run, at step 0
    bool relocated = false;    // ... at `step`, after the transport jumped
    int32 step = 0;
    bool endRun = false;       // the transport stopped: the run ends with the sounding step
    bigtime_t stepLength = 0;  // a sixteenth of the transport, in µs (0 when unknown)
    double beatsPerMinute = 0; // the timebase master's tempo (0 without a master)
  };

  // The next run starts on the next sixteenth the transport crosses while rolling.
  void Arm() { fArmed = true; }
  void Reset();

  // At the wake `now`; `ownStep` is the clock's own step length (µs), `runLength` the
  // number of steps in a run.
  Plan Next(const TransportState& state, bigtime_t now, bigtime_t tickPeriod, bool running,
            bigtime_t ownStep, int32 runLength);

  // At the wake that begins a planned step: true when the transport has stopped before
  // that step's sixteenth, so that the run ends instead.
  bool StoppedBefore(const TransportState& state, bigtime_t ownStep) const;

private:
  // The grid of sixteenths: frames per sixteenth, and the position in sixteenths at the
  // state's frame; false when the state gives none.
  static bool Grid(const TransportState& state, bigtime_t ownStep, double* framesPerSixteenth,
                   double* position);

  bool fRolling = false;
  bool fArmed = false;
  bool fRelocate = false;
  bool fHaveIndex = false;
  int64 fIndex = 0;           // the sixteenth the latest step began on
  bigtime_t fLastStart = 0;   // and its moment
  bigtime_t fStepLength = 0;
  uint32 fRelocations = 0;
  bool fSeen = false;
};
