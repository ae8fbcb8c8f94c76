#pragma once
#include <atomic>
#include <vector>

#include "platform/app/Looper.h"

// Ticks every 10 ms on absolute deadlines in media time, as the step clock does, and sends
// the output looper "non0" at the first tick of each step and "nof0" when the gate closes.
// Records, for every step, its moment (the deadline) in media time and on JACK's clock,
// and how late each tick woke.
class StepTicker : public BLooper {
public:
  static constexpr bigtime_t kTick = 10'000;

  StepTicker(BLooper* output, int steps, int ticksPerStep, int gateTicks);

  // Starts ticking; the first step begins at system time `start`.
  void Begin(bigtime_t start);
  bool Done() const { return fDone.load(std::memory_order_acquire); }

  void MessageReceived(BMessage* message) override;

  // Read once Done().
  std::vector<bigtime_t> moments;
  std::vector<uint64> jackMoments;
  std::vector<bigtime_t> wakeLateness;

private:
  BLooper* fOutput;
  int fSteps;
  int fTicksPerStep;
  int fGateTicks;
  bigtime_t fNext = 0;
  int32 fBase = 0;
  int fTick = 0;
  std::atomic<bool> fDone{false};
};
