/*
 * Keeps a log of messages that one thread can fill while another inspects it or waits for it to
 * reach some state. Add appends under fLock and then wakes the waiters, which test their condition
 * again on the whole log. The readers return copies, so their results stay valid after later calls
 * to Add or Clear.
 */
#include "tests/support/MessageRecorder.h"

#include <chrono>

#include "platform/kernel/OS.h"

void MessageRecorder::Add(const BMessage& message) { Add(message, system_time()); }

void MessageRecorder::Add(const BMessage& message, bigtime_t when, const std::string& where,
                          team_id team) {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fEntries.push_back(Entry{message, when, where, team});
  }
  // Notifying after the lock is released lets a woken waiter take it at once.
  fChanged.notify_all();
}

void MessageRecorder::Clear() {
  std::lock_guard<std::mutex> lock(fLock);
  fEntries.clear();
}

std::vector<MessageRecorder::Entry> MessageRecorder::Entries() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fEntries;
}

std::vector<MessageRecorder::Entry> MessageRecorder::At(const std::string& where) const {
  std::vector<Entry> found;
  std::lock_guard<std::mutex> lock(fLock);
  for (const Entry& entry : fEntries)
    if (entry.where == where) found.push_back(entry);
  return found;
}

std::vector<MessageRecorder::Entry> MessageRecorder::Only(uint32 what) const {
  std::vector<Entry> found;
  std::lock_guard<std::mutex> lock(fLock);
  for (const Entry& entry : fEntries)
    if (entry.message.what == what) found.push_back(entry);
  return found;
}

int32 MessageRecorder::Count(uint32 what) const { return int32(Only(what).size()); }

size_t MessageRecorder::Size() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fEntries.size();
}

// The condition is tested before any waiting and once more at the timeout, given in microseconds.
// It runs with fLock held, so it must use the entries passed to it: calling back into this
// recorder would deadlock.
bool MessageRecorder::WaitUntil(const std::function<bool(const std::vector<Entry>&)>& ready,
                                bigtime_t timeout) const {
  std::unique_lock<std::mutex> lock(fLock);
  return fChanged.wait_for(lock, std::chrono::microseconds(timeout),
                           [&] { return ready(fEntries); });
}

// Counts from the last Clear, so matching messages that arrived before the call count too.
bool MessageRecorder::WaitForCount(uint32 what, int32 count, bigtime_t timeout) const {
  return WaitUntil(
      [&](const std::vector<Entry>& entries) {
        int32 seen = 0;
        for (const Entry& entry : entries) seen += entry.message.what == what;
        return seen >= count;
      },
      timeout);
}

bool MessageRecorder::WaitForSize(size_t size, bigtime_t timeout) const {
  return WaitUntil([&](const std::vector<Entry>& entries) { return entries.size() >= size; },
                   timeout);
}
