/*
 * Works out how long a step lasts in microseconds and which ticks are its last and its half.
 * ExactStep picks the tempo source, with 0 meaning whole ticks; Whole builds a step from the
 * knob's tempo, Exact from a length.
 */
#include "clock/TStepTempo.h"

#include <algorithm>
#include <cmath>

#include "codes/MessageCodes.h"
#include "clock/StepLength.h"

TStepTempo::Step TStepTempo::Whole(int32 tempo) {
  const int32 lasttick = StepLength::LastTick(tempo);
  return Step{double(lasttick + 1) * StepLength::kTickMicroseconds, lasttick, lasttick / 2};
}

TStepTempo::Step TStepTempo::Exact(double length) {
  const int64 ticks = std::llround(length / double(StepLength::kTickMicroseconds));
  // Ticks count from 0, so the last is one below the rounded count; a length of one tick or less
  // gives 0.
  const int32 lasttick = ticks > 1 ? int32(std::min<int64>(ticks - 1, INT32_MAX)) : 0;
  return Step{length, lasttick, lasttick / 2};
}

double TStepTempo::ExactStep(bool following, bool linked, int64 exactTempo, int32 offset) const {
  if (following && fFollowed > 0) return fFollowed;
  // A link with no exact tempo gives 0 without looking at exactTempo. At 120 BPM, 15e12 / 120e6 is
  // 125000 µs.
  if (linked) return fLinked > 0 ? 15e12 / double(fLinked) : 0;
  if (exactTempo <= 0) return 0;
  const double bpm = std::clamp(double(exactTempo) / 1e6 + 2.0 * offset, 2.0, 500.0);
  return 15e6 / bpm;
}

void TStepTempo::Link(int64 microBpm) {
  fLinked = microBpm > 0 ? std::clamp(microBpm, kLowestExactTempo, kHighestExactTempo) : 0;
}

int64 TStepTempo::MicroBpmOf(double stepLength) {
  return stepLength > 0 ? std::llround(15e12 / stepLength) : 0;
}
