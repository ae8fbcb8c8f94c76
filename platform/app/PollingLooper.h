#pragma once
#include <vector>

#include "platform/app/Looper.h"

// A looper that also waits on file descriptors of its own (a socket, a signalfd): its
// thread sleeps in poll() on the message queue's wake-up descriptor and on those, and
// handles messages and readable descriptors in turn, one at a time.
class PollingLooper : public BLooper {
public:
  explicit PollingLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY);

  // A looper's thread begins with its first message; this one has descriptors to watch
  // before any message comes, so Run() posts it one. Call Run() at the end of the
  // constructor of the most derived class.
  void Run() override;

protected:
  // Adds a descriptor to wait on. Call it before Run().
  void WatchFd(int fd);
  // On the looper's thread: `fd` has something to read.
  virtual void FdReadable(int fd) = 0;
  // Wakes the looper once at `when` (system time; 0: never) to call TimedOut().
  void SetDeadline(bigtime_t when) { fDeadline = when; }
  virtual void TimedOut() {}
  void Loop() override;

private:
  std::vector<int> fFds;
  bigtime_t fDeadline = 0;
};
