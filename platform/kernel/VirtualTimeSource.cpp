/*
 * Moves simulated time by counting runnable threads. Sleeping, idling or ending lowers fRunnable,
 * and whichever thread brings it to zero advances the clock itself in AdvanceLocked; no separate
 * timer thread exists. Calls must balance, or time stalls or runs ahead of working threads.
 */
#include "platform/kernel/VirtualTimeSource.h"

#include <vector>

VirtualTimeSource::VirtualTimeSource(bigtime_t start) : fNow(start) {}

bigtime_t VirtualTimeSource::Now() {
  std::lock_guard<std::mutex> lock(fLock);
  return fNow;
}

void VirtualTimeSource::SleepUntil(bigtime_t deadline) {
  std::vector<std::function<void()>> due;
  {
    std::unique_lock<std::mutex> lock(fLock);
    if (deadline > fNow) {
      fSleepers.emplace(deadline, fNextTicket++);
      // The caller must already be counted as runnable. If it was the last one, AdvanceLocked may
      // reach its own deadline at once, and the wait below returns without blocking.
      fRunnable--;
      AdvanceLocked(lock);
      fChanged.wait(lock, [&] { return fNow >= deadline; });
    }
    while (!fActions.empty() && fActions.begin()->first <= fNow) {
      due.push_back(std::move(fActions.begin()->second));
      fActions.erase(fActions.begin());
    }
  }
  // Actions run after fLock is released, since one that reads Now() or wakes a looper through
  // EndIdle() takes the same mutex.
  if (!due.empty()) {
    // What an action posts carries the moment this thread wakes for.
    set_logical_time(deadline);
    for (auto& action : due) action();
  }
}

void VirtualTimeSource::AdvanceLocked(std::unique_lock<std::mutex>&) {
  if (fRunnable > 0 || fSleepers.empty()) return;
  bigtime_t next = fSleepers.begin()->first;
  if (next > fNow) fNow = next;
  // Sleepers due are counted as runnable here, before they have really woken; otherwise another
  // thread going idle could move time past them.
  while (!fSleepers.empty() && fSleepers.begin()->first <= fNow) {
    fSleepers.erase(fSleepers.begin());
    fRunnable++;
  }
  fChanged.notify_all();
}

void VirtualTimeSource::ThreadStarted() {
  std::lock_guard<std::mutex> lock(fLock);
  fRunnable++;
}

void VirtualTimeSource::ThreadEnded() {
  std::unique_lock<std::mutex> lock(fLock);
  fRunnable--;
  AdvanceLocked(lock);
}

void VirtualTimeSource::BeginIdle() {
  std::unique_lock<std::mutex> lock(fLock);
  fRunnable--;
  AdvanceLocked(lock);
}

void VirtualTimeSource::EndIdle() {
  std::lock_guard<std::mutex> lock(fLock);
  fRunnable++;
}

void VirtualTimeSource::Attach() {
  ThreadStarted();
  SetCountingThisThread(this);
}

void VirtualTimeSource::Detach() {
  SetCountingThisThread(nullptr);
  ThreadEnded();
}

void VirtualTimeSource::At(bigtime_t when, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(fLock);
  fActions.emplace(when, std::move(action));
}

int VirtualTimeSource::Runnable() {
  std::lock_guard<std::mutex> lock(fLock);
  return fRunnable;
}
