#pragma once
#include "platform/kernel/OS.h"

// The MIDI clock of one step: 24 clocks per quarter note make six per step, at the step's
// start and every sixth of its length after it, each reckoned from the step's own start so
// that the clocks never drift from the notes. The step clock tells it each step's start and
// length and asks, once a tick, for the clocks due before its next wake.
class TMidiClock {
public:
  static constexpr int kClocksPerStep = 6;

  void StepStarts(bigtime_t start, bigtime_t length);
  // The moments of the step's clocks not yet given that lie before `until`, in order, up
  // to `room` of them; returns how many.
  int Due(bigtime_t until, bigtime_t* moments, int room);
  // The moment of clock k (0..5) of the current step.
  bigtime_t Moment(int k) const;

private:
  bigtime_t fStart = 0;
  bigtime_t fLength = 0;
  int fNext = kClocksPerStep;  // the next clock to give
};
