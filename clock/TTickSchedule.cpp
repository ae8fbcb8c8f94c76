/*
 * Decides when the clock wakes next and whether a step begins there, from one of three sources:
 * the transport's plan first, then the exact grid, then whole ticks. At each wake Woke must move
 * the grid on before StepEnds and NextWake are asked, or a boundary just reached would count as
 * the next one again.
 */
#include "clock/TTickSchedule.h"

#include <cmath>

void TTickSchedule::Take(const Plan& plan, bigtime_t stepStart, bigtime_t ticktime) {
  // Has to be worked out before fPlan is replaced, since Transported reads the old plan.
  const bool handedBack = Transported() && plan.ownTicks;
  fPlan = plan;
  if (handedBack && Exact()) {
    const double length = fLength;
    // Cleared so that SetExactLength doesn't take the length as unchanged and return before
    // realigning the grid.
    fLength = 0;
    SetExactLength(length, stepStart, ticktime);
  }
}

void TTickSchedule::SetExactLength(double length, bigtime_t stepStart, bigtime_t ticktime) {
  // Written this way round so that NaN, like a negative length, becomes 0.
  if (!(length > 0)) length = 0;
  if (length == fLength) return;
  fLength = length;
  if (length == 0) return;
  Realign(stepStart, ticktime);
}

void TTickSchedule::Realign(bigtime_t stepStart, bigtime_t ticktime) {
  if (!Exact()) return;
  bigtime_t end = stepStart + bigtime_t(std::llround(fLength));
  if (end <= ticktime) end = ticktime + fTickPeriod;
  BeginAt(end);
}

void TTickSchedule::BeginAt(bigtime_t moment) {
  fAnchor = moment;
  fIndex = 0;
  fBoundary = moment;
}

void TTickSchedule::Woke(bigtime_t ticktime) {
  if (!Exact() || Transported() || ticktime < fBoundary) return;
  fIndex++;
  // Reckoned from the anchor so that rounding can't add up: at 1000.4 µs, step 5 falls at 5002,
  // where adding rounded steps would reach 5000.
  fBoundary = fAnchor + bigtime_t(std::llround(double(fIndex) * fLength));
  // A wake that came late by more than a step: the grid begins again from it.
  if (fBoundary <= ticktime) BeginAt(ticktime + bigtime_t(std::llround(fLength)));
}

bigtime_t TTickSchedule::NextWake(bigtime_t ticktime) const {
  if (Transported()) return fPlan.wake;
  const bigtime_t tick = ticktime + fTickPeriod;
  // A boundary already reached still gives a wake 1 µs on, so time always moves forward.
  if (Exact() && fBoundary < tick) return fBoundary > ticktime ? fBoundary : ticktime + 1;
  return tick;
}

bool TTickSchedule::StepEnds(int32 tick, int32 lasttick, bigtime_t ticktime) const {
  if (Transported()) return fPlan.stepStarts;
  if (Exact()) return fBoundary <= ticktime + fTickPeriod;
  return tick >= lasttick;
}

// On whole ticks, `tick` is still to come: one period leads up to it and a second is its own
// length, hence the two added when it is the last.
bigtime_t TTickSchedule::StepEnd(bigtime_t stepStart, double length, int32 tick, int32 lasttick,
                                 bigtime_t ticktime) const {
  if (Transported()) return stepStart + bigtime_t(std::llround(length));
  if (Exact()) return fBoundary;
  // The step ends with the tick that reaches its last.
  if (tick != 0 && tick >= lasttick) return ticktime + 2 * fTickPeriod;
  return stepStart + bigtime_t(lasttick + 1) * fTickPeriod;
}
