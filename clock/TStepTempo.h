#pragma once
#include "platform/kernel/OS.h"

// How long the step clock's steps last, from the tempo it applies: the tempo knob's whole
// ticks (StepLength), or an exact tempo, which is the first there is of these: a followed
// JACK master's sixteenth (kept as it was when the master goes, until the user sets a
// tempo), a linked leader's exact tempo, and the exact tempo set, to which row C's "Clock"
// adds two beats per minute a value (as it adds two to the knob's 2t + 4). A step of an
// exact length has the whole ticks nearest its length for its gate and lamp.
//
// A plain class the clock owns; it holds the followed and the linked tempo, the clock its
// fields.
class TStepTempo {
public:
  struct Step {
    double length;  // µs
    int32 lasttick;
    int32 halftick;
  };

  // A step of the knob's tempo `tempo` (held to the range already).
  static Step Whole(int32 tempo);
  // A step lasting `length` µs.
  static Step Exact(double length);

  // The exact step (µs) of the tempo now applied, 0 for the knob's whole ticks; `following`
  // while the clock follows the transport, `linked` while it follows another copy's clock,
  // `exactTempo` the exact tempo set (micro-BPM, 0: none), `offset` row C's.
  double ExactStep(bool following, bool linked, int64 exactTempo, int32 offset) const;

  // A followed master's sixteenth (µs; 0 forgets it); a leader's exact tempo (micro-BPM,
  // 0: whole ticks), held to the exact tempos' range.
  void Follow(double stepLength) { fFollowed = stepLength > 0 ? stepLength : 0; }
  double Followed() const { return fFollowed; }
  void Link(int64 microBpm);
  int64 Linked() const { return fLinked; }

  static int64 MicroBpmOf(double stepLength);

private:
  double fFollowed = 0;
  int64 fLinked = 0;
};
