/*
 * Keeps a time-stamped copy of each message it is given and lets other threads read or await them.
 * Add() appends under the lock and then wakes the waiters. Readers get copies made under the same
 * lock, so their results stay valid while more messages arrive.
 */
#include "tests/panel/LooperLog.h"

#include <chrono>

#include "platform/kernel/OS.h"

void LooperLog::Add(const BMessage& message) {
  bigtime_t now = system_time();
  {
    std::lock_guard<std::mutex> lock(fLock);
    fEntries.push_back(Entry{message, now});
  }
  fChanged.notify_all();
}

std::vector<LooperLog::Entry> LooperLog::Entries() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fEntries;
}

std::vector<LooperLog::Entry> LooperLog::Only(uint32 what) const {
  std::vector<Entry> result;
  std::lock_guard<std::mutex> lock(fLock);
  for (const Entry& entry : fEntries)
    if (entry.message.what == what) result.push_back(entry);
  return result;
}

int32 LooperLog::Count(uint32 what) const { return int32(Only(what).size()); }

bool LooperLog::WaitUntil(const std::function<bool(const std::vector<Entry>&)>& ready,
                          bigtime_t timeout) const {
  std::unique_lock<std::mutex> lock(fLock);
  // The predicate runs with fLock held, at entry and after each wake, so `ready` must not call
  // this log's own methods: the mutex is not recursive.
  return fChanged.wait_for(lock, std::chrono::microseconds(timeout),
                           [&] { return ready(fEntries); });
}

bool LooperLog::WaitForCount(uint32 what, int32 count, bigtime_t timeout) const {
  return WaitUntil(
      [&](const std::vector<Entry>& entries) {
        int32 seen = 0;
        for (const Entry& entry : entries)
          if (entry.message.what == what) seen++;
        return seen >= count;
      },
      timeout);
}

void LooperLog::Clear() {
  std::lock_guard<std::mutex> lock(fLock);
  fEntries.clear();
}
