/*
 * Reads CLOCK_MONOTONIC in microseconds and sleeps to absolute times on it.
 */
#include "platform/kernel/MonotonicClock.h"

#include <time.h>

#include <cerrno>

bigtime_t MonotonicClock::Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return bigtime_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

double MonotonicClock::PreciseNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void MonotonicClock::SleepUntil(bigtime_t deadline) {
  timespec ts;
  ts.tv_sec = deadline / 1'000'000;
  ts.tv_nsec = (deadline % 1'000'000) * 1000;
  // Division truncates toward zero, so deadline -1 gives 0 s and -1000 ns; borrowing a second
  // makes it -1 s and 999'999'000 ns, which is in the valid range.
  if (ts.tv_nsec < 0) {
    ts.tv_sec -= 1;
    ts.tv_nsec += 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}
