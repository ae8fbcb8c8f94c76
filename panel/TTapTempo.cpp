/*
 * Stores up to kIntervals + 1 tap times, oldest first, and turns their mean spacing into a tempo.
 */
#include "panel/TTapTempo.h"

#include <algorithm>
#include <cmath>

#include "codes/MessageCodes.h"

int64 TTapTempo::Tap(bigtime_t when) {
  // A tap not later than the last also starts afresh, which keeps gap above zero for the division.
  if (fCount > 0 && (when - fTaps[fCount - 1] > kPause || when <= fTaps[fCount - 1])) fCount = 0;
  if (fCount == kIntervals + 1) {
    std::copy(fTaps + 1, fTaps + fCount, fTaps);
    fCount--;
  }
  fTaps[fCount++] = when;
  if (fCount < 2) return 0;
  // Taps at 0, 500,000 and 1,000,000 µs give a gap of 500,000, then 1200 tenths, then 120,000,000
  // micro-BPM.
  const double gap = double(fTaps[fCount - 1] - fTaps[0]) / double(fCount - 1);
  const double tenths = std::round(60e6 / gap * 10);
  return std::clamp(int64(tenths) * 100'000, kLowestExactTempo, kHighestExactTempo);
}
