#include "platform/link/LinkPeriod.h"

#include <cmath>

void LinkPeriod::PlaceSixteenths(int32 frames, double rate) {
  count = 0;
  truncated = false;
  if (frames <= 0 || !(rate > 0) || !(tempo > 0)) return;
  // Sixteenth n lies at beat n / 4, on the first frame at or after its moment: one between
  // the last frame of a period and the first of the next is the next period's frame 0, so
  // seams neither lose nor repeat one. A boundary a hair past a whole frame (the rounding
  // of the beat) stays on that frame.
  const double framesPerBeat = rate * 60.0 / tempo;
  for (int64 n = int64(std::floor((beat - 1.0 / framesPerBeat) * 4)); ; ++n) {
    const double at = (double(n) / 4 - beat) * framesPerBeat;
    const int64 f = int64(std::ceil(at - 1e-6));
    if (f < 0) continue;
    if (f >= frames) break;
    if (count == kMaxSixteenths) {
      truncated = true;
      break;
    }
    frame[count] = int32(f);
    sixteenth[count] = n;
    ++count;
  }
}
