#include "clock/TMidiClock.h"

void TMidiClock::StepStarts(bigtime_t start, bigtime_t length) {
  fStart = start;
  fLength = length > 0 ? length : 0;
  fNext = 0;
}

bigtime_t TMidiClock::Moment(int k) const {
  // Rounded to the nearest microsecond, so the spacing stays within one of length / 6.
  return fStart + (int64(k) * fLength * 2 + kClocksPerStep) / (2 * kClocksPerStep);
}

int TMidiClock::Due(bigtime_t until, bigtime_t* moments, int room) {
  int count = 0;
  while (fNext < kClocksPerStep && count < room && Moment(fNext) < until)
    moments[count++] = Moment(fNext++);
  return count;
}
