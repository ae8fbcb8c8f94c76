#include "TickRecorder.h"

#include <sched.h>

TickRecorder::TickRecorder(size_t capacity) : fLateness(capacity, 0) {}

void TickRecorder::TickWoke(bigtime_t deadline, bigtime_t woke) {
  size_t index = fCount.load(std::memory_order_relaxed);
  if (index == 0) {
    fFirstDeadline = deadline;
    fFirstWoke = woke;
    fRealTime = sched_getscheduler(0) == SCHED_FIFO;
  }
  fLastDeadline = deadline;
  fLastWoke = woke;
  if (index < fLateness.size()) {
    fLateness[index] = woke - deadline;
    fCount.store(index + 1, std::memory_order_release);
  }
}
