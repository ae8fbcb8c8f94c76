/*
 * Estimates how far CLOCK_MONOTONIC_RAW lies from CLOCK_MONOTONIC by keeping the tightest of five
 * bracketed readings.
 */
#include "platform/link/LinkHostClock.h"

#include <time.h>

namespace {
int64 Nanos(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return int64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

void LinkHostClock::Refresh() {
  int64 best = -1, offset = 0;
  for (int i = 0; i < 5; ++i) {
    const int64 before = Nanos(CLOCK_MONOTONIC);
    const int64 raw = Nanos(CLOCK_MONOTONIC_RAW);
    const int64 after = Nanos(CLOCK_MONOTONIC);
    if (best < 0 || after - before < best) {
      best = after - before;
      // RAW is taken as read midway: before 1000, after 1200 and raw 5000 give 5000 - 1100 = 3900.
      offset = raw - (before + (after - before) / 2);
    }
  }
  fRawMinusMonotonicNs.store(offset, std::memory_order_relaxed);
}

double LinkHostClock::RawNow() { return double(Nanos(CLOCK_MONOTONIC_RAW)) / 1e3; }
