// The arithmetic of a Link period and of the tempi a session takes, without a session
// (a Link peer runs only in network namespaces: see link-two-namespaces.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/kernel/MonotonicClock.h"
#include "platform/link/LinkHostClock.h"
#include "platform/link/LinkPeriod.h"
#include "platform/link/LinkTempo.h"

namespace {

TEST(LinkTempoTest, RefusesWhatIsNoTempoAndClampsTheRest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double bpm;
    bool accepted;
    double result;
  } cases[] = {{0, false, 0},   {nan, false, 0},   {inf, false, 0},      {-inf, false, 0},
               {-5, false, 0},  {10, true, 20},    {10000, true, 999},   {120, true, 120},
               {20, true, 20},  {999, true, 999},  {133.25, true, 133.25}};
  for (const Case& c : cases) {
    double result = -1;
    EXPECT_EQ(LinkTempo::Accept(c.bpm, &result), c.accepted) << c.bpm;
    if (c.accepted) EXPECT_EQ(result, c.result) << c.bpm;
    else EXPECT_EQ(result, -1) << c.bpm << " changed the result";
  }
}

// JACK's period times here are CLOCK_MONOTONIC, Link's clock CLOCK_MONOTONIC_RAW; on a
// machine up for a while they lie far apart (this one: 160 ms), so a moment handed to Link
// unconverted would be off by that much. The best of many readings of both clocks is
// taken, so a preempted reading does not count.
TEST(LinkHostClockTest, MapsTheMonotonicClockOntoLinks) {
  LinkHostClock clock;
  double best = 1e18;
  for (int i = 0; i < 50; ++i) {
    const double mono = MonotonicClock::PreciseNow();
    const double raw = LinkHostClock::RawNow();
    best = std::min(best, std::fabs(clock.LinkTimeOf(mono) - raw));
  }
  EXPECT_LT(best, 200.0) << "µs between Link's clock and the mapped monotonic one";
  EXPECT_NEAR(clock.MonotonicTimeOf(clock.LinkTimeOf(12345.5)), 12345.5, 1e-6);
}

std::vector<int32> Frames(const LinkPeriod& p) { return {p.frame, p.frame + p.count}; }
std::vector<int64> Numbers(const LinkPeriod& p) { return {p.sixteenth, p.sixteenth + p.count}; }

TEST(LinkPeriodTest, PlacesSixteenthsOnTheFirstFrameAtOrAfterThem) {
  // 120 BPM at 48 kHz: 24000 frames a beat, 6000 a sixteenth.
  struct Case {
    const char* what;
    double beat, tempo;
    int32 frames;
    double rate;
    std::vector<int32> frames_;
    std::vector<int64> numbers;
  } cases[] = {
      {"on a boundary", 0, 120, 256, 48000, {0}, {0}},
      {"100 frames before one", 0.25 - 100.0 / 24000, 120, 256, 48000, {100}, {1}},
      {"half a frame before one", 0.25 - 0.5 / 24000, 120, 256, 48000, {1}, {1}},
      {"half a frame gone: on the first frame", 0.25 + 0.5 / 24000, 120, 256, 48000, {0}, {1}},
      {"a frame gone: the last period's", 0.25 + 1.0 / 24000, 120, 256, 48000, {}, {}},
      {"negative beats", -1.0 - 10.0 / 24000, 120, 256, 48000, {10}, {-4}},
      {"two in a long period", 0.1, 120, 12000, 48000, {3600, 9600}, {1, 2}},
      // 999 BPM at 44.1 kHz: 662.16 frames a sixteenth, 12 or 13 in 8192 frames.
      {"999 BPM", 0, 999, 8192, 44100,
       {0, 663, 1325, 1987, 2649, 3311, 3973, 4636, 5298, 5960, 6622, 7284, 7946},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"no tempo", 0, 0, 256, 48000, {}, {}},
      {"no frames", 0, 120, 0, 48000, {}, {}},
  };
  for (const Case& c : cases) {
    LinkPeriod p;
    p.beat = c.beat;
    p.tempo = c.tempo;
    p.PlaceSixteenths(c.frames, c.rate);
    EXPECT_EQ(Frames(p), c.frames_) << c.what;
    EXPECT_EQ(Numbers(p), c.numbers) << c.what;
    EXPECT_FALSE(p.truncated) << c.what;
  }
}

TEST(LinkPeriodTest, ListsAtMostItsRoomAndSaysSo) {
  LinkPeriod p;
  p.tempo = 999;
  p.PlaceSixteenths(32768, 44100);  // 49 sixteenths
  EXPECT_EQ(p.count, LinkPeriod::kMaxSixteenths);
  EXPECT_TRUE(p.truncated);
  EXPECT_EQ(p.sixteenth[LinkPeriod::kMaxSixteenths - 1], LinkPeriod::kMaxSixteenths - 1);
}

// Periods one after the other list every sixteenth once, on the frame at or after its
// moment, whatever the tempo and wherever the seams fall.
TEST(LinkPeriodTest, PeriodSeamsNeitherLoseNorRepeatASixteenth) {
  struct Case {
    double tempo, rate, startBeat;
    int32 frames;
  } cases[] = {{120, 48000, 0, 256}, {133.7, 48000, -1.3, 256}, {999, 44100, 0.01, 64},
               {20, 96000, 3.99, 1024}, {125, 48000, 0, 96}};  // 125 BPM: seams on boundaries
  for (const Case& c : cases) {
    const double framesPerBeat = c.rate * 60 / c.tempo;
    int64 expected = int64(std::ceil(c.startBeat * 4));
    for (int64 period = 0; period < 4000; ++period) {
      LinkPeriod p;
      p.tempo = c.tempo;
      // Each period's beat as a session would give it: from its own first frame.
      p.beat = c.startBeat + double(period * c.frames) / framesPerBeat;
      p.PlaceSixteenths(c.frames, c.rate);
      for (int i = 0; i < p.count; ++i, ++expected) {
        ASSERT_EQ(p.sixteenth[i], expected) << c.tempo << " BPM, period " << period;
        const double at = (double(expected) / 4 - c.startBeat) * framesPerBeat;
        ASSERT_EQ(period * c.frames + p.frame[i], int64(std::ceil(at - 1e-6)))
            << c.tempo << " BPM, sixteenth " << expected;
      }
    }
    EXPECT_GT(expected, int64(std::ceil(c.startBeat * 4))) << c.tempo;
  }
}

}  // namespace
