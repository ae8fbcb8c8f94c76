/*
 * Spaces six clocks evenly over a step and gives each out once, in order. fNext marks the next
 * one: StepStarts resets it, Due advances it, and EndsAt respaces only those still to come.
 */
#include "clock/TMidiClock.h"

void TMidiClock::StepStarts(bigtime_t start, bigtime_t length) {
  fBase = start;
  fFrom = 0;
  fEnd = start + (length > 0 ? length : 0);
  fNext = 0;
}

void TMidiClock::EndsAt(bigtime_t end) {
  if (fNext >= kClocksPerStep || end == fEnd) return;
  if (fNext > 0) {
    // Set before fFrom, which Moment still reads. With a step from 0 to 600 µs and clocks 0 to 2
    // given, an end moved to 1000 puts clock 3 at 400.
    fBase = Moment(fNext - 1);
    fFrom = fNext - 1;
  }
  fEnd = end > fBase ? end : fBase;
}

bigtime_t TMidiClock::Moment(int k) const {
  // Rounded to the nearest microsecond, so the spacing stays within one of the exact part.
  const int64 parts = kClocksPerStep - fFrom;
  return fBase + (int64(k - fFrom) * (fEnd - fBase) * 2 + parts) / (2 * parts);
}

int TMidiClock::Due(bigtime_t until, bigtime_t* moments, int room) {
  int count = 0;
  while (fNext < kClocksPerStep && count < room && Moment(fNext) < until)
    moments[count++] = Moment(fNext++);
  return count;
}
