#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "harness/midi/MidiRecord.h"

// The log of a recording stand-in, readable from any thread. One small mutex guards the
// records; it is held only to append, copy or clear them. Several stand-ins may share one
// log, so that synthesizer and endpoint events appear in one order.
class MidiRecordLog {
public:
  MidiRecordLog() { fRecords.reserve(4096); }

  void Add(MidiRecord record);
  std::vector<MidiRecord> Records() const;
  // Every record's Describe(), in order.
  std::vector<std::string> Describe() const;
  size_t Size() const;
  void Clear();
  // Waits until the log holds at least `count` records; false after `timeout` microseconds
  // of real time.
  bool WaitFor(size_t count, bigtime_t timeout) const;

private:
  mutable std::mutex fLock;
  mutable std::condition_variable fGrown;
  std::vector<MidiRecord> fRecords;
};
