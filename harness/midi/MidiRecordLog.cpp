/*
 * Keeps records in arrival order behind one mutex. Appending wakes threads blocked in the wait,
 * and reads hand out copies, so a caller holds no reference into the vector while another thread
 * grows it.
 */
#include "harness/midi/MidiRecordLog.h"

#include <chrono>

void MidiRecordLog::Add(MidiRecord record) {
  std::lock_guard<std::mutex> lock(fLock);
  fRecords.push_back(std::move(record));
  fGrown.notify_all();
}

std::vector<MidiRecord> MidiRecordLog::Records() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fRecords;
}

std::vector<std::string> MidiRecordLog::Describe() const {
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> lock(fLock);
  for (const MidiRecord& record : fRecords) lines.push_back(record.Describe());
  return lines;
}

size_t MidiRecordLog::Size() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fRecords.size();
}

void MidiRecordLog::Clear() {
  std::lock_guard<std::mutex> lock(fLock);
  fRecords.clear();
}

bool MidiRecordLog::WaitFor(size_t count, bigtime_t timeout) const {
  // The predicate is tested before sleeping and again at the timeout, so a log that already holds
  // enough returns true at once.
  std::unique_lock<std::mutex> lock(fLock);
  return fGrown.wait_for(lock, std::chrono::microseconds(timeout),
                         [&] { return fRecords.size() >= count; });
}
