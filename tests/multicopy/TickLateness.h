#pragma once
#include <algorithm>
#include <atomic>
#include <vector>

#include "clock/TTickProbe.h"

// How late the driven copy's clock woke for its ticks: the clock's thread writes each
// lateness into a ring without waiting; the command thread reads the newest ones.
class TickLateness : public TTickProbe {
public:
  static constexpr uint32 kRing = 8192;

  static TickLateness& Shared() {
    static TickLateness* probe = new TickLateness;
    return *probe;
  }

  void TickWoke(bigtime_t deadline, bigtime_t woke) override {
    uint32 at = fCount.load(std::memory_order_relaxed);
    fLate[at % kRing].store(int32(std::min<bigtime_t>(woke - deadline, INT32_MAX)),
                            std::memory_order_relaxed);
    fCount.store(at + 1, std::memory_order_release);
  }

  // The latenesses (µs) since the previous call, newest kRing at most.
  std::vector<int32> Take() {
    uint32 count = fCount.load(std::memory_order_acquire);
    uint32 from = count - fTaken > kRing ? count - kRing : fTaken;
    std::vector<int32> values;
    for (uint32 i = from; i < count; i++)
      values.push_back(fLate[i % kRing].load(std::memory_order_relaxed));
    fTaken = count;
    return values;
  }

private:
  std::atomic<int32> fLate[kRing] = {};
  std::atomic<uint32> fCount{0};
  uint32 fTaken = 0;  // the command thread's
};
