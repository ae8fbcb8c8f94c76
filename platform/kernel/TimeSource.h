#pragma once
#include "platform/kernel/OS.h"

// Where system_time() and the sleeps get their time. The real one reads CLOCK_MONOTONIC;
// tests install a VirtualTimeSource so long runs take no time and every tick is exact.
//
// The Wait hooks let a simulated source know when every thread it watches is idle, so it
// can move time on. A thread that is about to block waiting for messages calls
// BeginIdle(); whoever makes it runnable again (a post, or the thread itself on finding
// work) calls EndIdle() exactly once for that BeginIdle().
class TimeSource {
public:
  virtual ~TimeSource() = default;
  virtual bigtime_t Now() = 0;
  virtual void SleepUntil(bigtime_t deadline) = 0;
  virtual void ThreadStarted() {}
  virtual void ThreadEnded() {}
  virtual void BeginIdle() {}
  virtual void EndIdle() {}
  // True for a simulated source.
  virtual bool Simulated() const { return false; }

  // The simulated source that counts the calling thread as watched, or null. Loopers and
  // VirtualTimeSource::Attach set it; a thread about to wait on another thread uses it to
  // tell the source it is idle meanwhile.
  static TimeSource* CountingThisThread();
  static void SetCountingThisThread(TimeSource* source);

  // The installed source; never null.
  static TimeSource* Current();
  // Installs a source (null restores the real one). Install before any looper starts.
  static void Install(TimeSource* source);
};
