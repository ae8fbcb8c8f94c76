#pragma once
#include "platform/kernel/OS.h"

// The MIDI clock of one step: 24 clocks per quarter note make six per step, at the step's
// start and every sixth of its length after it, each reckoned from the step's own start so
// that the clocks never drift from the notes. The step clock tells it each step's start and
// length and asks, once a wake, for the clocks due before its next wake.
//
// When the step's end moves while it sounds (the tempo changed), the clocks still to come
// follow it: they divide what is left of the step, from the last clock given to the new
// end, in equal parts, so that no gap is cut short or left open.
class TMidiClock {
public:
  static constexpr int kClocksPerStep = 6;

  void StepStarts(bigtime_t start, bigtime_t length);
  // The step in progress now ends at `end`.
  void EndsAt(bigtime_t end);
  // The moments of the step's clocks not yet given that lie before `until`, in order, up
  // to `room` of them; returns how many.
  int Due(bigtime_t until, bigtime_t* moments, int room);
  // The moment of clock k (0..5) of the current step.
  bigtime_t Moment(int k) const;
  // The moment of the next clock not yet given: a clock of this step, or the next step's
  // first (the step's end).
  bigtime_t NextMoment() const { return fNext < kClocksPerStep ? Moment(fNext) : fEnd; }

private:
  // Clock fFrom lies at fBase; the clocks after it divide fBase .. fEnd evenly.
  bigtime_t fBase = 0;
  int fFrom = 0;
  bigtime_t fEnd = 0;
  int fNext = kClocksPerStep;  // the next clock to give
};
