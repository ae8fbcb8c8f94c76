#pragma once
#include "platform/kernel/OS.h"

// The machine's monotonic clock (CLOCK_MONOTONIC), read directly: the real time that other
// processes, the JACK server and the audio drivers live in, whatever TimeSource the
// loopers use. The real TimeSource reads it too.
class MonotonicClock {
public:
  // Microseconds.
  static bigtime_t Now();
  // Microseconds with their fraction, for clocks that fit a line through many readings.
  static double PreciseNow();
  // Sleeps until the clock reaches `deadline` (microseconds); a deadline already past
  // returns at once.
  static void SleepUntil(bigtime_t deadline);
};
