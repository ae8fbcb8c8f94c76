#pragma once
#include "platform/kernel/OS.h"
#include "clock/TTransportFollower.h"

// When the step clock wakes next and whether that wake begins a step. On its own the clock
// wakes every tick and a step ends after its last tick; while a transport places the steps
// (TTransportFollower's plan for this wake), the plan says both. A plain class the clock
// owns; it neither sleeps nor posts.
class TTickSchedule {
public:
  using Plan = TTransportFollower::Plan;

  explicit TTickSchedule(bigtime_t tickPeriod) : fTickPeriod(tickPeriod) {}

  // The transport's plan for the next wake; a plan of own ticks hands the steps back.
  void Take(const Plan& plan) { fPlan = plan; }
  void OwnTicks() { fPlan = Plan(); }

  // The transport places the next wake and the steps.
  bool Transported() const { return !fPlan.ownTicks; }
  const Plan& Planned() const { return fPlan; }

  // The moment of the next wake after the tick at `ticktime`.
  bigtime_t NextWake(bigtime_t ticktime) const {
    return Transported() ? fPlan.wake : ticktime + fTickPeriod;
  }
  // Whether the step ends with tick `tick`, whose last tick is `lasttick`.
  bool StepEnds(int32 tick, int32 lasttick) const {
    return Transported() ? fPlan.stepStarts : tick >= lasttick;
  }

private:
  bigtime_t fTickPeriod;
  Plan fPlan;
};
