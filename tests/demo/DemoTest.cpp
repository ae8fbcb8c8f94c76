#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/DemoPerformer.h"

namespace {

struct Rgb {
  int red, green, blue;
};

// Reads one pixel of a PNG file.
bool PixelOf(const std::string& path, int x, int y, Rgb* pixel) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) return false;
  const png_byte* p = &bytes[(size_t(y) * image.width + size_t(x)) * 3];
  *pixel = {p[0], p[1], p[2]};
  return true;
}

// The performance is played once for all the tests here.
class Demo : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sPicture = ::testing::TempDir() + "orlo-demo-test-panel.png";
    sStatus = DemoPerformer().Perform(sPicture, &sResult);
  }

  // Energy of the mix in 1 ms frames.
  static std::vector<double> Envelope() {
    const size_t frame = DemoPerformer::kSampleRate / 1000;
    std::vector<double> energy(sResult.left.size() / frame);
    for (size_t i = 0; i < energy.size(); i++) {
      double sum = 0;
      for (size_t j = i * frame; j < (i + 1) * frame; j++) {
        sum += double(sResult.left[j]) * sResult.left[j] + double(sResult.right[j]) * sResult.right[j];
      }
      energy[i] = sum / double(frame);
    }
    return energy;
  }

  static inline DemoPerformer::Result sResult;
  static inline std::string sPicture;
  static inline status_t sStatus = B_ERROR;
};

TEST_F(Demo, TwoRunsOfSixteenStepsOnTheClocksGrid) {
  ASSERT_EQ(sStatus, B_OK);
  const bigtime_t step = DemoPerformer::kStepTicks * 10'000;
  const std::vector<bigtime_t>& starts = sResult.stepStarts;
  ASSERT_EQ(starts.size(), size_t(16 * DemoPerformer::kRuns));
  // The press is handled after the tick in progress; the run begins on the tick after.
  EXPECT_GT(starts[0], sResult.pressed);
  EXPECT_LE(starts[0], sResult.pressed + 20'000);
  for (size_t i = 1; i < starts.size(); i++) EXPECT_EQ(starts[i] - starts[i - 1], step) << i;

  // The sound lasts through the last step and the ring-out after it, and no longer.
  const double seconds = double(sResult.left.size()) / DemoPerformer::kSampleRate;
  const double lastStepEnds = double(starts.back() + step) / 1e6;
  EXPECT_GT(seconds, lastStepEnds + 2.0);
  EXPECT_LT(seconds, lastStepEnds + 3.0);
}

TEST_F(Demo, EveryStepIsHeardWhereTheClockPutIt) {
  ASSERT_EQ(sStatus, B_OK);
  const std::vector<double> energy = Envelope();
  double loudest = 0;
  for (double e : energy) loudest = std::max(loudest, e);
  ASSERT_GT(loudest, 1e-4) << "the performance is silent";

  // An onset is where the energy first rises well above what rang before the step.
  for (bigtime_t start : sResult.stepStarts) {
    const int at = int(start / 1000);
    ASSERT_GE(at, 30);
    ASSERT_LT(at + 15, int(energy.size()));
    double before = 0;
    for (int ms = at - 12; ms < at - 2; ms++) before += energy[size_t(ms)] / 10;
    int onset = -1;
    for (int ms = at - 10; ms <= at + 15 && onset < 0; ms++) {
      if (energy[size_t(ms)] > 5 * before + loudest * 1e-3) onset = ms;
    }
    ASSERT_GE(onset, 0) << "no onset near " << at << " ms";
    EXPECT_NEAR(onset, at, 3) << "step at " << at << " ms";
  }
}

TEST_F(Demo, ThePictureShowsTheLampOfTheStepPlayingMidRun) {
  ASSERT_EQ(sStatus, B_OK);
  // Lamp k stands at (139 + 31k, 5, 159 + 31k, 25); its centre is (149 + 31k, 15).
  for (int k = 0; k < 16; k++) {
    Rgb pixel;
    ASSERT_TRUE(PixelOf(sPicture, 149 + 31 * k, 15, &pixel));
    if (k == DemoPerformer::kPictureStep) {
      EXPECT_GT(pixel.red, 200) << "lamp " << k;  // lit: (255, 0, 50)
      EXPECT_LT(pixel.green, 60);
    } else if (k == 15) {
      EXPECT_GT(pixel.green, 200) << "the marked last step";
    } else {
      EXPECT_LT(pixel.red, 200) << "lamp " << k << " should be dark";
    }
  }
}

}  // namespace
