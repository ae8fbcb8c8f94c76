/*
 * Gathers records from many threads in a ring and writes them as text lines from whichever thread
 * holds fOutputLock. The printer thread empties the ring about every millisecond, and Say empties
 * it before writing its own line.
 */
#include "tests/multicopy/CopyReport.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tests/support/CodeText.h"

CopyReport& CopyReport::Shared() {
  // Never destroyed: loopers may still push while the process ends.
  static CopyReport* report = new CopyReport();
  return *report;
}

void CopyReport::Push(const Record& record) { fRing.Push(record); }

void CopyReport::Say(const char* format, ...) {
  std::lock_guard<std::mutex> lock(fOutputLock);
  // Draining under the same lock puts this line after the records already in the ring.
  Drain();
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  putchar('\n');
  fflush(stdout);
}

void CopyReport::StartPrinting() { fPrinter = std::thread([this] { PrintLoop(); }); }

void CopyReport::StopPrinting() {
  fStop.store(true);
  // The printer is joined before the last drain, which picks up records pushed after its final
  // round.
  if (fPrinter.joinable()) fPrinter.join();
  std::lock_guard<std::mutex> lock(fOutputLock);
  Drain();
  fflush(stdout);
}

void CopyReport::PrintLoop() {
  while (!fStop.load()) {
    {
      std::lock_guard<std::mutex> lock(fOutputLock);
      Drain();
      fflush(stdout);
    }
    // Sleeping outside the locked block lets Say take the lock between rounds.
    snooze(1000);
  }
}

// With fOutputLock held.
void CopyReport::Drain() {
  Record record;
  while (fRing.Peek(&record)) {
    fRing.Pop();
    Print(record);
  }
  uint64 lost = fRing.Lost();
  // The count is a running total, printed only when it has changed: 3 lost and then 2 more give
  // "lost 3" and "lost 5".
  if (lost != fLostReported) {
    printf("lost %llu\n", (unsigned long long)lost);
    fLostReported = lost;
  }
}

void CopyReport::Print(const Record& r) {
  const int32* v = r.value;
  switch (r.kind) {
    case kNoteOn:
      printf("note %d %d %d when=%lld at=%lld\n", v[0], v[1], v[2], (long long)r.when,
             (long long)r.at);
      break;
    case kNoteOff:
      printf("off %d %d when=%lld\n", v[0], v[1], (long long)r.when);
      break;
    case kClock:
      printf("clock %s data=%d tick=%d team=%d origin=%d serial=%d at=%lld tempo=%d "
             "lasttick=%d ext=%d run=%d mode=%d start=%d end=%d clock=%d taken=%d\n",
             CodeText(r.what).c_str(), v[0], v[1], v[2], v[3], v[4], (long long)r.at, v[5], v[6],
             v[7], v[8], v[9], v[10], v[11], v[12], v[13]);
      break;
    case kArrival:
      printf("app %s data=%d at=%lld\n", CodeText(r.what).c_str(), v[0], (long long)r.at);
      break;
  }
}
