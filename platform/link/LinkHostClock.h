#pragma once
#include <atomic>

#include "platform/kernel/OS.h"

// Link stamps time with CLOCK_MONOTONIC_RAW; the project's JACK period times (SampleClock,
// media time, MonotonicClock) are CLOCK_MONOTONIC, which NTP may slew by up to 500 ppm.
// This keeps the offset between the two, measured off the audio thread (Refresh, a few
// clock reads) and read on it as one atomic.
class LinkHostClock {
public:
  LinkHostClock() { Refresh(); }
  // Measures the offset anew: the reading of RAW between two of MONOTONIC that lie
  // closest together. Not on a real-time thread (it is cheap, but not free).
  void Refresh();
  // Link's host time (µs of CLOCK_MONOTONIC_RAW) of a CLOCK_MONOTONIC moment (µs).
  // Real-time safe.
  double LinkTimeOf(double monotonicMicros) const {
    return monotonicMicros + double(fRawMinusMonotonicNs.load(std::memory_order_relaxed)) / 1e3;
  }
  double MonotonicTimeOf(double linkMicros) const {
    return linkMicros - double(fRawMinusMonotonicNs.load(std::memory_order_relaxed)) / 1e3;
  }
  // CLOCK_MONOTONIC_RAW now, µs: Link's clock.
  static double RawNow();

private:
  std::atomic<int64> fRawMinusMonotonicNs{0};
};
