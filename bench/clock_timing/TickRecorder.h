#pragma once
#include <atomic>
#include <vector>

#include "clock/TTickProbe.h"

// Keeps every tick's lateness (wake-up time minus deadline) in a buffer sized up front, so
// that recording costs the clock's thread no allocation. Also notes whether that thread
// runs with SCHED_FIFO.
class TickRecorder : public TTickProbe {
public:
  explicit TickRecorder(size_t capacity);

  void TickWoke(bigtime_t deadline, bigtime_t woke) override;

  // Read once the clock has stopped ticking.
  size_t Count() const { return fCount.load(std::memory_order_acquire); }
  const std::vector<bigtime_t>& Lateness() const { return fLateness; }
  bigtime_t FirstDeadline() const { return fFirstDeadline; }
  bigtime_t LastDeadline() const { return fLastDeadline; }
  bigtime_t FirstWoke() const { return fFirstWoke; }
  bigtime_t LastWoke() const { return fLastWoke; }
  bool RealTime() const { return fRealTime; }

private:
  std::vector<bigtime_t> fLateness;
  std::atomic<size_t> fCount{0};
  bigtime_t fFirstDeadline = 0, fLastDeadline = 0, fFirstWoke = 0, fLastWoke = 0;
  bool fRealTime = false;
};
