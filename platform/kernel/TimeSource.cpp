/*
 * Holds the process-wide pointer to the installed time source, which starts as the real monotonic
 * clock, and a separate pointer per thread naming the source that counts it.
 */
#include "platform/kernel/TimeSource.h"

#include <atomic>

#include "platform/kernel/MonotonicClock.h"

namespace {

class RealTimeSource : public TimeSource {
public:
  bigtime_t Now() override { return MonotonicClock::Now(); }
  void SleepUntil(bigtime_t deadline) override { MonotonicClock::SleepUntil(deadline); }
};

RealTimeSource sRealSource;
std::atomic<TimeSource*> sCurrent{&sRealSource};
thread_local TimeSource* tCounting = nullptr;

}  // namespace

TimeSource* TimeSource::Current() { return sCurrent.load(std::memory_order_acquire); }

void TimeSource::Install(TimeSource* source) {
  // The source is not owned: it must outlive its installation and the callers still using it.
  sCurrent.store(source ? source : &sRealSource, std::memory_order_release);
}

TimeSource* TimeSource::CountingThisThread() { return tCounting; }

void TimeSource::SetCountingThisThread(TimeSource* source) { tCounting = source; }
