#include "platform/midi/JackServerWatch.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/midi/JackMidiBackend.h"

namespace {

double MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

}  // namespace

JackServerWatch::JackServerWatch(JackMidiBackend* backend)
    : BLooper("jack watch", B_NORMAL_PRIORITY), fBackend(backend) {
  // The backend ends it; the application does not wait for it.
  SetApplicationWaits(false);
  // Its thread begins with the first message (BLooper::Run).
  PostMessage(FourCC("_WAK"));
}

void JackServerWatch::Loop() {
  // JACK runs on the audio clock: the watch keeps real time whatever the time source.
  pollfd wake{WakeFd(), POLLIN, 0};
  double next = MonotonicMicroseconds() + double(kInterval);
  for (;;) {
    if (!DispatchPending()) return;
    const double now = MonotonicMicroseconds();
    if (now >= next) {
      fBackend->Watch();
      next = MonotonicMicroseconds() + double(kInterval);
      continue;
    }
    poll(&wake, 1, int((next - now) / 1000) + 1);
  }
}
