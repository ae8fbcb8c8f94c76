// The panel on a dense screen: drawn at twice the size from the same logical coordinates,
// it shows the same picture as at normal size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/panel/HeadlessInstrument.h"
#include "tests/panel/StandIns.h"

namespace {

struct RGB {
  int r, g, b;
};

constexpr int kWidth = 636, kHeight = 251;

// The panel as it shows at start-up, one colour a logical pixel: at scale 2 the average
// of the 2 x 2 device pixels that make it.
std::vector<RGB> RenderPanel(float scale) {
  StandIns standIns;
  HeadlessInstrument instrument(HeadlessInstrument::Options{false, false, scale});
  instrument.outputLog.WaitForCount(FourCC("ctrb"), 2);
  instrument.Settle();
  std::vector<RGB> pixels;
  const float half = 1 / scale;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      RGB sum{0, 0, 0};
      int n = 0;
      for (float dy = 0; dy < 1; dy += half) {
        for (float dx = 0; dx < 1; dx += half) {
          rgb_color c = instrument.Display().Pixel(instrument.Window(), BPoint(x + dx, y + dy));
          sum.r += c.red;
          sum.g += c.green;
          sum.b += c.blue;
          n++;
        }
      }
      pixels.push_back(RGB{sum.r / n, sum.g / n, sum.b / n});
    }
  }
  return pixels;
}

int Difference(const RGB& a, const RGB& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(DenseRender, TwiceTheSizeDownscaledIsTheNormalPanel) {
  std::vector<RGB> normal = RenderPanel(1);
  std::vector<RGB> dense = RenderPanel(2);
  ASSERT_EQ(normal.size(), dense.size());

  // The lamps and knobs (no text there): shapes meet to within their anti-aliased edges.
  int largest = 0;
  for (int y = 0; y < 159; y++)
    for (int x = 139; x < kWidth; x++) {
      size_t i = size_t(y * kWidth + x);
      largest = std::max(largest, Difference(normal[i], dense[i]));
    }
  EXPECT_LE(largest, 16) << "lamps and knobs";

  // The whole panel: glyphs are hinted to each size's own pixels, so text differs a little
  // more, but only a little, and only in a few pixels.
  long total = 0;
  size_t far = 0;
  for (size_t i = 0; i < normal.size(); i++) {
    int d = Difference(normal[i], dense[i]);
    total += d;
    if (d > 48) far++;
  }
  EXPECT_LT(double(total) / double(normal.size()), 2.0) << "mean difference";
  EXPECT_LT(far, normal.size() * 15 / 1000) << "pixels differing by more than 48";
}

}  // namespace
