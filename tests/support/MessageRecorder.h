#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/Message.h"

// Copies of the messages that loopers, handlers or stand-ins under test handled, in order,
// each with a moment and the name of the place that recorded it (when several share one
// recorder). Filled on any thread, read on the test's; one small lock guards the list and
// every addition wakes the threads that wait.
class MessageRecorder {
public:
  struct Entry {
    BMessage message;
    bigtime_t when = 0;
    std::string where;
    team_id team = 0;  // a message sent to another copy: the copy it went to
  };

  // Records at system_time().
  void Add(const BMessage& message);
  void Add(const BMessage& message, bigtime_t when, const std::string& where = "",
           team_id team = 0);
  void Clear();

  std::vector<Entry> Entries() const;
  // The entries recorded at `where`.
  std::vector<Entry> At(const std::string& where) const;
  // The entries with this code.
  std::vector<Entry> Only(uint32 what) const;
  int32 Count(uint32 what) const;
  size_t Size() const;

  // Waits until `ready` holds for the entries (true), or `timeout` of real time (false).
  bool WaitUntil(const std::function<bool(const std::vector<Entry>&)>& ready,
                 bigtime_t timeout = kPatience) const;
  bool WaitForCount(uint32 what, int32 count, bigtime_t timeout = kPatience) const;
  bool WaitForSize(size_t size, bigtime_t timeout = kPatience) const;

  static constexpr bigtime_t kPatience = 10000000;

private:
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  std::vector<Entry> fEntries;
};
