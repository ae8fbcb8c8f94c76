#include "platform/midi/JackServerWatch.h"

#include <poll.h>

#include <cerrno>

#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/JackMidiBackend.h"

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
  double next = MonotonicClock::PreciseNow() + double(kInterval);
  for (;;) {
    if (!DispatchPending()) return;
    const double now = MonotonicClock::PreciseNow();
    if (now >= next) {
      fBackend->Watch();
      next = MonotonicClock::PreciseNow() + double(kInterval);
      continue;
    }
    poll(&wake, 1, int((next - now) / 1000) + 1);
  }
}
