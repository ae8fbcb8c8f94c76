#pragma once
#include "platform/midi/TransportState.h"

// The position a JACK timebase master publishes, worked out exactly, period by period.
//
// A master gives bar, beat and tick at the period's frame; most count whole ticks, which
// leaves the position uncertain by up to a tick (hundreds of microseconds). Read once a
// period, this works the position out from the master's tempo and the frame instead: a
// position that goes on from the last period at the tempo that period had is kept while it
// lies within the tick the master publishes (drawn into it when it strays by less than a
// tick); otherwise the master has moved it (a jump, or a master that reckons afresh), and
// the position is taken afresh: where the frame puts it at the master's tempo, when that
// lies within the published tick (as it does for every master that reckons from the frame,
// and at frame 0), else the published tick itself.
//
// A master publishing nonsense (a bar before 1, a beat outside its bar, a tick outside its
// beat, a meter of no beats or ticks, a tempo of 0, below 1 or above 1000 BPM, or NaN) is
// not followed: the position goes on from the last good one at the last good tempo until a
// jump, and the state names the fault. So does a position whose master has gone.
//
// A plain class for the one thread that reads each period (the JACK process callback, or a
// test's stand-in for it); it allocates nothing.
class TransportPosition {
public:
  // What makes no sense in a master's position (TransportState::fault).
  enum Fault : int32 { kNone = 0, kBar = 1, kBeat = 2, kTick = 3, kMeter = 4, kTempo = 5 };

  // Fills the state's position (beatsKnown, beats, the tempo and meter it goes by, fault)
  // from its frame, its jumps and what the master published in it (bbtValid and the bar,
  // beat and tick fields).
  void Read(TransportState* state);
  void Reset() { *this = TransportPosition(); }

  static Fault FaultOf(const TransportState& state);

private:
  bool fKnown = false;
  uint32 fRelocations = 0;
  double fFrame = 0;    // the frame of the last period read
  double fBeats = 0;    // the position there
  double fTempo = 0;    // and the tempo it went on at, and the meter
  double fBeatsPerBar = 4;
  double fBeatType = 4;
  double fTicksPerBeat = 1920;
};
