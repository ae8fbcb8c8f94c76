#pragma once
#include "platform/kernel/OS.h"
#include "clock/TTransportFollower.h"

// When the step clock wakes next and whether that wake begins a step.
//
// On its own the clock wakes every tick. At the tempo knob's whole ticks a step ends after
// its last tick. At an exact tempo (any length, not a whole number of ticks) the steps
// begin on a grid of their own: step k of the grid begins k step lengths after its first,
// rounded to the microsecond, so that each boundary is the frame nearest the exact moment
// and none drifts; within a step the clock still wakes every tick from the step's start,
// and wakes once more at the boundary. While a transport places the steps
// (TTransportFollower's plan for this wake), the plan says both.
//
// A plain class the clock owns; it neither sleeps nor posts.
class TTickSchedule {
public:
  using Plan = TTransportFollower::Plan;

  explicit TTickSchedule(bigtime_t tickPeriod) : fTickPeriod(tickPeriod) {}

  // The transport's plan for the next wake; a plan of own ticks hands the steps back (a
  // grid of exact steps then begins again with the step in progress, begun at
  // `stepStart`).
  void Take(const Plan& plan, bigtime_t stepStart, bigtime_t ticktime);
  void OwnTicks() { fPlan = Plan(); }

  // The transport places the next wake and the steps.
  bool Transported() const { return !fPlan.ownTicks; }
  const Plan& Planned() const { return fPlan; }

  // Steps of an exact length (µs), or, with 0, of the tempo knob's whole ticks. The step
  // in progress, begun at `stepStart`, takes the new length at once (and ends at the next
  // wake when it is longer already).
  void SetExactLength(double length, bigtime_t stepStart, bigtime_t ticktime);
  bool Exact() const { return fLength > 0; }
  // Where the exact step in progress ends.
  bigtime_t Boundary() const { return fBoundary; }
  // Exact steps begin anew: the first at `moment`.
  void BeginAt(bigtime_t moment);
  // The exact step in progress began at `stepStart` after all (a leader's clock said so):
  // it ends a step length after that, or at the next wake when that has gone.
  void Realign(bigtime_t stepStart, bigtime_t ticktime);
  // At the wake `ticktime`: a wake on a boundary moves the grid on to the next.
  void Woke(bigtime_t ticktime);

  // The moment of the next wake after the tick at `ticktime`.
  bigtime_t NextWake(bigtime_t ticktime) const;
  // Whether the step ends with the wake at `ticktime`, tick `tick` of a step whose last
  // tick is `lasttick`: the next wake begins a step.
  bool StepEnds(int32 tick, int32 lasttick, bigtime_t ticktime) const;
  // Where the step in progress ends, between wakes: it began at `stepStart` and lasts
  // `length` (µs); `tick` is the next tick to come, after the tick at `ticktime`.
  bigtime_t StepEnd(bigtime_t stepStart, double length, int32 tick, int32 lasttick,
                    bigtime_t ticktime) const;

private:
  bigtime_t fTickPeriod;
  Plan fPlan;
  double fLength = 0;
  bigtime_t fAnchor = 0;   // where the grid's step 0 begins
  int64 fIndex = 0;        // the grid's step that begins at fBoundary
  bigtime_t fBoundary = 0; // the next step's beginning
};
