#pragma once
#include <atomic>
#include <vector>

#include "clock/TTickProbe.h"

// Keeps every tick's deadline and wake-up time in buffers sized up front, so that recording
// costs the clock's thread no allocation. Also notes whether that thread runs with
// SCHED_FIFO.
class TickRecorder : public TTickProbe {
public:
  explicit TickRecorder(size_t capacity);

  void TickWoke(bigtime_t deadline, bigtime_t woke) override;

  // Ticks recorded so far; the first `Count()` entries may be read from any thread.
  size_t Count() const { return fCount.load(std::memory_order_acquire); }
  bigtime_t Deadline(size_t i) const { return fDeadlines[i]; }
  bigtime_t Woke(size_t i) const { return fWoke[i]; }
  bool RealTime() const { return fRealTime.load(std::memory_order_acquire); }

private:
  std::vector<bigtime_t> fDeadlines;
  std::vector<bigtime_t> fWoke;
  std::atomic<size_t> fCount{0};
  std::atomic<bool> fRealTime{false};
};
