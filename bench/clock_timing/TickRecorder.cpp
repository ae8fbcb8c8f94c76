/*
 * Stores tick times in buffers of fixed size, dropping ticks beyond their capacity.
 */
#include "TickRecorder.h"

#include <sched.h>

TickRecorder::TickRecorder(size_t capacity) : fDeadlines(capacity, 0), fWoke(capacity, 0) {}

void TickRecorder::TickWoke(bigtime_t deadline, bigtime_t woke) {
  size_t index = fCount.load(std::memory_order_relaxed);
  if (index == 0) fRealTime.store(sched_getscheduler(0) == SCHED_FIFO, std::memory_order_release);
  if (index < fDeadlines.size()) {
    fDeadlines[index] = deadline;
    fWoke[index] = woke;
    // Stored last, so a reader that acquires this count finds both entries written.
    fCount.store(index + 1, std::memory_order_release);
  }
}
