#include "platform/kernel/OS.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/TimeSource.h"

namespace {

// The logical time of this thread; kUnset means "use the real time".
constexpr bigtime_t kUnset = INT64_MIN;
thread_local bigtime_t tLogicalTime = kUnset;
thread_local bool tRealTime = false;

// SCHED_FIFO priority for B_REAL_TIME_PRIORITY threads: above ordinary desktop work,
// below the audio server's own process threads.
constexpr int kFifoPriority = 40;

std::atomic<bool> sRealTimeWarned{false};

// How early a sleep to a media deadline wakes while a stream is counted: the frame/time pair
// it is converted by is up to a period old, and the audio clock may run a little fast.
constexpr bigtime_t kMediaWakeLead = 200;

}  // namespace

bigtime_t system_time() { return TimeSource::Current()->Now(); }

void snooze_until(bigtime_t deadline) {
  TimeSource::Current()->SleepUntil(deadline);
  tLogicalTime = MediaTimeSource::Current()->MediaTimeOf(deadline);
}

bigtime_t media_time(int32* base) { return MediaTimeSource::Current()->Now(base); }

void snooze_until_media(bigtime_t* deadline, int32* base) {
  MediaTimeSource* media = MediaTimeSource::Current();
  *deadline = media->Follow(*deadline, base);
  bigtime_t wake = media->SystemTimeOf(*deadline, *base);
  if (media->Rate() > 0) wake -= kMediaWakeLead;
  TimeSource::Current()->SleepUntil(wake);
  // The base may have changed while the thread slept: the deadline is the same moment.
  *deadline = media->Follow(*deadline, base);
  tLogicalTime = *deadline;
}

void snooze(bigtime_t microseconds) {
  if (microseconds < 0) microseconds = 0;
  TimeSource* source = TimeSource::Current();
  bigtime_t deadline = source->Now() + microseconds;
  source->SleepUntil(deadline);
}

bigtime_t logical_time() {
  bigtime_t when = tLogicalTime;
  return when == kUnset ? media_time() : when;
}

void set_logical_time(bigtime_t when) { tLogicalTime = when; }

void clear_logical_time() { tLogicalTime = kUnset; }

bool is_real_time_thread() { return tRealTime; }

void set_thread_priority(int32 priority) {
  if (priority < B_REAL_TIME_PRIORITY) return;
  tRealTime = true;
  sched_param param{};
  param.sched_priority = kFifoPriority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
  // Without real-time rights the thread keeps normal priority; the least timer slack
  // keeps its wake-ups as close to the deadlines as normal scheduling allows.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  if (!sRealTimeWarned.exchange(true)) {
    fprintf(stderr,
            "%s: real-time scheduling not permitted, running at normal priority "
            "(to enable it: sudo usermod -aG audio $USER, then log in again)\n",
            AppIdentity::Current().name);
  }
}
