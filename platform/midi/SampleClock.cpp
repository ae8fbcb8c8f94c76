/*
 * Estimates the system time of frame 0 from period starts, then converts moments to frames with
 * it.
 */
#include "platform/midi/SampleClock.h"

#include <cmath>

void SampleClock::PeriodStarts(int64 frame, double now) {
  // At 48000 Hz, frame 48000 starting at 1,500,000 µs puts frame 0 at 500,000 µs.
  const double offset = now - double(frame) * 1e6 / fRate;
  const int64 elapsed = frame - fLastFrame;
  fLastFrame = frame;
  if (!fStarted || offset < fFrameZeroTime) {
    fFrameZeroTime = offset;
    fStarted = true;
    fBehindSince = -1;
    return;
  }
  if (offset - fFrameZeroTime > kJump) {
    if (fBehindSince < 0) fBehindSince = now;
    if (now - fBehindSince >= kJumpSeconds * 1e6) {
      fFrameZeroTime = offset;
      fBehindSince = -1;
    }
    return;
  }
  fBehindSince = -1;
  if (!fFollows) return;
  // Weighted by elapsed frames: 480 frames at 48000 Hz close 0.01 / 5 = 0.2% of the gap.
  double share = elapsed > 0 ? double(elapsed) / fRate / kFollowSeconds : 0;
  if (share > 1) share = 1;
  fFrameZeroTime += (offset - fFrameZeroTime) * share;
}

int64 SampleClock::FrameOf(double when) const {
  return int64(std::llround((when - fFrameZeroTime) * fRate / 1e6));
}
