/*
 * Runs the looper's thread around poll(), which sleeps until a message, a watched descriptor or
 * the deadline wakes it. Each round then handles a passed deadline, readable descriptors and
 * pending messages, in that order.
 */
#include "platform/app/PollingLooper.h"

#include <poll.h>

#include <cerrno>

PollingLooper::PollingLooper(const char* name, int32 priority) : BLooper(name, priority) {}

void PollingLooper::Run() {
  PostMessage(FourCC("_WAK"));
  BLooper::Run();
}

void PollingLooper::WatchFd(int fd) {
  if (fd >= 0) fFds.push_back(fd);
}

void PollingLooper::Loop() {
  std::vector<pollfd> watched(fFds.size() + 1);
  watched[0] = pollfd{WakeFd(), POLLIN, 0};
  for (size_t i = 0; i < fFds.size(); i++) watched[i + 1] = pollfd{fFds[i], POLLIN, 0};
  // Messages posted before the thread started.
  if (!DispatchPending()) return;
  for (;;) {
    for (pollfd& entry : watched) entry.revents = 0;
    int timeout = -1;
    if (fDeadline > 0) {
      const bigtime_t left = fDeadline - system_time();
      // Rounded up, so 1500 microseconds left wait 2 ms; rounding down would spin through the last
      // millisecond.
      timeout = left <= 0 ? 0 : int((left + 999) / 1000);
    }
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fDeadline > 0 && system_time() >= fDeadline) {
      // Cleared first, so that TimedOut() can set a new deadline.
      fDeadline = 0;
      TimedOut();
    }
    for (size_t i = 1; i < watched.size(); i++)
      if (watched[i].revents & (POLLIN | POLLERR | POLLHUP)) FdReadable(watched[i].fd);
    if (!DispatchPending()) return;
  }
}
