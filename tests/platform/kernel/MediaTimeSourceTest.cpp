#include "platform/kernel/MediaTimeSource.h"

#include <gtest/gtest.h>

#include "platform/kernel/VirtualTimeSource.h"

namespace {

// Frames of moments 10 ms apart: exact where 10 ms is whole frames, and the nearest frame of
// the exact time where it is not, with no error that grows along the run.
TEST(MediaTimeSource, TenMillisecondTicksLandOnExactFrames) {
  struct Case {
    int32 rate;
    bigtime_t start;
  };
  const Case cases[] = {{48000, 0},         {44100, 0},  {96000, 123'457},
                        {44100, 987'654'321}, {22050, 0}, {22050, 3'000'001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const int64 first = MediaTimeSource::FrameAt(c.start, c.rate);
    for (int64 n = 1; n <= 100'000; n++) {
      const int64 frame = MediaTimeSource::FrameAt(c.start + n * 10'000, c.rate);
      // The exact frame position is (start + n × 10 ms) × rate / 10⁶; its nearest frame
      // lies within half a frame of it, so 2 × |frame × 10⁶ - exact × 10⁶| <= 10⁶.
      const __int128 exact = __int128(c.start + n * 10'000) * c.rate;
      const __int128 error = __int128(frame) * 1'000'000 - exact;
      ASSERT_LE(2 * (error < 0 ? -error : error), 1'000'000) << n;
      if (c.rate % 100 == 0) {
        ASSERT_EQ(frame - first, n * (c.rate / 100)) << n;
      }
    }
  }
  // A frame's moment leads back to the frame, whatever the rate.
  for (int32 rate : {22050, 44100, 48000, 96000, 192000})
    for (int64 frame : {int64(0), int64(1), int64(441), int64(4'294'967'295), int64(-7)})
      EXPECT_EQ(MediaTimeSource::FrameAt(MediaTimeSource::MomentOf(frame, rate), rate), frame);
}

class MediaTime : public ::testing::Test {
protected:
  void SetUp() override {
    TimeSource::Install(&fTime);
    fTime.Attach();
  }
  void TearDown() override {
    fTime.Detach();
    TimeSource::Install(nullptr);
  }
  void Wait(bigtime_t span) { snooze(span); }

  VirtualTimeSource fTime{5'000'000'000};
  MediaTimeSource fMedia;
  const int fStream = 0, fOther = 0, fRestarted = 0;
};

// Without a stream media time is the system time; with one it counts the stream's frames.
// Deadlines set before the stream began keep their moment, and moments of the stream land
// on exact frames.
TEST_F(MediaTime, MovesOntoAStreamsFramesWithoutMovingADeadline) {
  int32 base = -1;
  EXPECT_EQ(fMedia.Now(&base), system_time());
  EXPECT_EQ(fMedia.Rate(), 0);
  const int32 before = base;
  const bigtime_t deadline = system_time() + 100'000;  // a clock's next tick, 100 ms on

  // Frame 48 000 000 (1000 s into the server's life) starts now.
  ASSERT_TRUE(fMedia.PeriodStarts(&fStream, 48'000'000, double(system_time()), 48000));
  EXPECT_NE(fMedia.Base(), before);
  EXPECT_EQ(fMedia.Now(), 1'000'000'000);
  Wait(2500);
  EXPECT_EQ(fMedia.Now(), 1'000'002'500);

  int32 followed = before;
  const bigtime_t moved = fMedia.Follow(deadline, &followed);
  EXPECT_EQ(followed, fMedia.Base());
  EXPECT_EQ(moved, 1'000'100'000);
  EXPECT_EQ(fMedia.SystemTimeOf(moved, followed), deadline);
  EXPECT_EQ(fMedia.SystemTimeOf(deadline, before), deadline);  // the same, from the old base
  int64 frame = 0;
  ASSERT_TRUE(fMedia.FrameOf(moved, &frame));
  EXPECT_EQ(frame, 48'000'000 + 4800);

  // Only the stream that began it feeds it.
  EXPECT_FALSE(fMedia.PeriodStarts(&fOther, 0, double(system_time()), 44100));
  EXPECT_TRUE(fMedia.Counts(&fStream));
}

// A stream that ends leaves media time running on from where it was; the same frame
// counter coming back keeps the base; a new server (its frames start again) changes it,
// and a deadline carried across still falls at the same system time.
TEST_F(MediaTime, GoesOnAcrossAnEndARestartAndANewServer) {
  const bigtime_t start = system_time();
  ASSERT_TRUE(fMedia.PeriodStarts(&fStream, 480'000, double(start), 48000));
  const int32 counting = fMedia.Base();
  Wait(10'000);
  ASSERT_TRUE(fMedia.PeriodStarts(&fStream, 480'480, double(start + 10'000), 48000));
  fMedia.StreamEnded(&fStream);
  EXPECT_EQ(fMedia.Rate(), 0);
  EXPECT_FALSE(fMedia.FrameOf(0, nullptr));
  Wait(500'000);
  EXPECT_EQ(fMedia.Now(), 10'510'000);
  EXPECT_EQ(fMedia.Base(), counting);

  // The port opens again on the same server, half a second of frames later (1 ms off).
  ASSERT_TRUE(fMedia.PeriodStarts(&fOther, 480'480 + 24'000 + 48, double(system_time()), 48000));
  EXPECT_EQ(fMedia.Base(), counting);
  EXPECT_EQ(fMedia.Now(), 10'511'000);
  fMedia.StreamEnded(&fOther);

  // A server started anew: its frames begin near 0.
  int32 base = counting;
  const bigtime_t deadline = fMedia.Now() + 30'000;
  const bigtime_t systemDeadline = fMedia.SystemTimeOf(deadline, base);
  ASSERT_TRUE(fMedia.PeriodStarts(&fRestarted, 1024, double(system_time()), 44100));
  EXPECT_NE(fMedia.Base(), counting);
  const bigtime_t moved = fMedia.Follow(deadline, &base);
  EXPECT_EQ(base, fMedia.Base());
  EXPECT_EQ(moved, MediaTimeSource::MomentOf(1024, 44100) + 30'000);
  EXPECT_EQ(fMedia.SystemTimeOf(moved, base), systemDeadline);
  // A base from before too many changes to trace is taken as now.
  int32 ancient = -100;
  EXPECT_EQ(fMedia.Follow(42, &ancient), fMedia.Now());
}

}  // namespace
