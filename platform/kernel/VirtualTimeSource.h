#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "platform/kernel/TimeSource.h"

// Simulated time for tests and offline rendering. Time stands still while any watched
// thread is runnable; when every watched thread sleeps or waits for messages, time jumps
// to the earliest sleeper's deadline and wakes it. A clock run of minutes takes
// milliseconds, and every deadline is met exactly.
//
// Watched threads are the loopers' threads (they register themselves while a simulated
// source is installed) and any thread that calls Attach(), such as a test's own thread.
//
// One mutex guards the sleeper table; it is held only for bookkeeping, never while a
// thread runs its own work.
class VirtualTimeSource : public TimeSource {
public:
  explicit VirtualTimeSource(bigtime_t start = 1'000'000);

  bigtime_t Now() override;
  void SleepUntil(bigtime_t deadline) override;
  void ThreadStarted() override;
  void ThreadEnded() override;
  void BeginIdle() override;
  void EndIdle() override;
  bool Simulated() const override { return true; }

  // Counts the calling thread as watched until Detach(): time does not move while it runs.
  void Attach();
  void Detach();

  // Runs `action` on the sleeping thread that first wakes at or after `when`, before that
  // thread goes on. Lets a test post a message "while a tick sleeps".
  void At(bigtime_t when, std::function<void()> action);

  int Runnable();

private:
  void AdvanceLocked(std::unique_lock<std::mutex>& lock);

  std::mutex fLock;
  std::condition_variable fChanged;
  bigtime_t fNow;
  int fRunnable = 0;
  std::multimap<bigtime_t, int> fSleepers;  // deadline -> ticket
  std::multimap<bigtime_t, std::function<void()>> fActions;
  int fNextTicket = 0;
};
