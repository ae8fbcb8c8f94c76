#pragma once
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/kernel/OS.h"
#include "platform/midi/MidiEventRing.h"

// What a driven copy tells its test, one line per event on standard output. The copy's
// threads (the clock and the note output among them, which must never wait on a pipe) only
// push fixed-size records into a lock-free ring; one printer thread writes the lines.
//
// Lines:
//   ready <team>
//   note <channel> <key> <velocity> when=<logical time> at=<system time>
//   off <channel> <key> when=<logical time>
//   clock <code> data=.. tick=.. team=.. origin=.. serial=.. at=<system time> tempo=..
//         lasttick=.. ext=.. run=.. mode=.. start=.. end=.. clock=.. taken=..
//   (the clock's state after it handled the message; taken=1 when the message changed
//   where the clock stands: a start or clock message it took rather than dropped)
//   app <code> data=.. at=<system time>     (a message reached the application)
//   plus the answers of the command channel.
class CopyReport {
public:
  enum Kind : int32 { kNoteOn, kNoteOff, kClock, kArrival };

  struct Record {
    Kind kind = kNoteOn;
    uint32 what = 0;
    int32 value[14] = {};
    bigtime_t when = 0;
    bigtime_t at = 0;
  };

  static CopyReport& Shared();

  // Any thread; never blocks. A record that does not fit is counted and reported later.
  void Push(const Record& record);
  // Writes a line at once, after every record pushed before it (the command channel's
  // answers; never called on the clock's or the output's thread).
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void StartPrinting();
  // Prints what is left and stops the printer.
  void StopPrinting();

private:
  CopyReport() = default;
  void PrintLoop();
  void Drain();
  void Print(const Record& record);

  MidiEventRing<Record, 16384> fRing;
  // Taken by the printer and by Say(), so that the ring has one reader at a time and lines
  // do not interleave. The threads that push never take it.
  std::mutex fOutputLock;
  std::atomic<bool> fStop{false};
  std::thread fPrinter;
  uint64 fLostReported = 0;  // guarded by fOutputLock
};
