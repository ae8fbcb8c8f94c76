#include "platform/kernel/TimeSource.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace {

class RealTimeSource : public TimeSource {
public:
  bigtime_t Now() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return bigtime_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
  }

  void SleepUntil(bigtime_t deadline) override {
    timespec ts;
    ts.tv_sec = deadline / 1'000'000;
    ts.tv_nsec = (deadline % 1'000'000) * 1000;
    if (ts.tv_nsec < 0) {
      ts.tv_sec -= 1;
      ts.tv_nsec += 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
};

RealTimeSource sRealSource;
std::atomic<TimeSource*> sCurrent{&sRealSource};
thread_local TimeSource* tCounting = nullptr;

}  // namespace

TimeSource* TimeSource::Current() { return sCurrent.load(std::memory_order_acquire); }

void TimeSource::Install(TimeSource* source) {
  sCurrent.store(source ? source : &sRealSource, std::memory_order_release);
}

TimeSource* TimeSource::CountingThisThread() { return tCounting; }

void TimeSource::SetCountingThisThread(TimeSource* source) { tCounting = source; }
