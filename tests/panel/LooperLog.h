#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/app/Message.h"

// What a watched looper handled, in order, with the system time of each. Filled on the
// looper's thread, read by the test's; one small lock guards the list.
class LooperLog {
public:
  struct Entry {
    BMessage message;
    bigtime_t when;
  };

  void Add(const BMessage& message);
  std::vector<Entry> Entries() const;
  // The entries with this code.
  std::vector<Entry> Only(uint32 what) const;
  int32 Count(uint32 what) const;
  // Waits until `ready` holds for the entries (true), or `timeout` of real time (false).
  bool WaitUntil(const std::function<bool(const std::vector<Entry>&)>& ready,
                 bigtime_t timeout = 10000000) const;
  bool WaitForCount(uint32 what, int32 count, bigtime_t timeout = 10000000) const;
  void Clear();

private:
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  std::vector<Entry> fEntries;
};
