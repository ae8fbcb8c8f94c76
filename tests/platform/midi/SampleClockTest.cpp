#include "platform/midi/SampleClock.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Periods of 256 frames at 48 kHz whose callbacks wake 0..300 µs late, at random.
TEST(SampleClock, LateWakeUpsDoNotBendTheLine) {
  SampleClock clock(48000.0);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> lateness(0, 300);
  const double start = 1e9;
  for (int period = 0; period < 5000; period++) {
    const int64 frame = int64(period) * 256;
    clock.PeriodStarts(frame, start + double(frame) * 1e6 / 48000.0 + lateness(random));
    // A moment 10 ms after the start of this period lands 480 frames after it.
    const double moment = start + double(frame) * 1e6 / 48000.0 + 10'000;
    if (period > 10) {
      ASSERT_NEAR(clock.FrameOf(moment) - frame, 480, 1) << period;
    }
  }
}

TEST(SampleClock, FollowsASlowerStreamAndJumps) {
  SampleClock clock(48000.0);
  // The stream runs 100 ppm slow against the system clock.
  const double usPerFrame = 1e6 / 48000.0 * 1.0001;
  for (int period = 0; period < 20000; period++)
    clock.PeriodStarts(int64(period) * 64, 5e8 + double(period) * 64 * usPerFrame);
  const int64 now = 20000 * 64;
  const double at = 5e8 + double(now) * usPerFrame;
  // It trails by a steady half millisecond (a constant latency), never ahead of the stream...
  EXPECT_GE(clock.FrameOf(at) - now, 0);
  EXPECT_LE(clock.FrameOf(at) - now, 30);
  // ...and spaces moments at the nominal rate: 100 ms is 4800 frames.
  EXPECT_NEAR(clock.FrameOf(at + 100'000) - clock.FrameOf(at), 4800, 1);

  // One period 50 ms late is lateness, not a jump.
  clock.PeriodStarts(now + 64, at + 64 * usPerFrame + 50'000);
  EXPECT_GE(clock.FrameOf(at) - now, 0);
  EXPECT_LE(clock.FrameOf(at) - now, 30);

  // The stream restarts at frame 0 a second later and stays there: the estimate follows.
  const double restart = at + 1e6;
  for (int period = 0; period < 500; period++)
    clock.PeriodStarts(int64(period) * 64, restart + double(period) * 64 * 1e6 / 48000.0);
  EXPECT_NEAR(clock.FrameOf(restart + 1000), 48, 1);
}

// Periods against a time counting the same frames, whose callbacks run 2 ms late for ten
// seconds after the first: without following, the earliest period keeps the line; a
// stream that restarts elsewhere is still taken up.
TEST(SampleClock, AgainstTheSameFramesOnlyTheEarliestPeriodsAndJumpsCount) {
  SampleClock clock(48000.0);
  clock.SetFollowsLaterStream(false);
  const double start = 2e9;
  clock.PeriodStarts(0, start);
  for (int period = 1; period < 2000; period++)
    clock.PeriodStarts(int64(period) * 256, start + double(period) * 256 * 1e6 / 48000.0 + 2000);
  EXPECT_EQ(clock.FrameOf(start + 10'000), 480);

  const double restart = start + 20e6;
  for (int period = 0; period < 200; period++)
    clock.PeriodStarts(int64(period) * 256, restart + double(period) * 256 * 1e6 / 48000.0);
  EXPECT_EQ(clock.FrameOf(restart + 10'000), 480);
}

}  // namespace
