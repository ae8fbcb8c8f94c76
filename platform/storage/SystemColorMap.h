#pragma once
#include "platform/kernel/OS.h"

// The 256 colours that 8-bit colour-mapped bitmaps index.
//
//   0..215   a 6 x 6 x 6 colour cube: index = 36 * r + 6 * g + b, each level 0..5
//            standing for 0, 51, 102, 153, 204, 255;
//   216..254 a ramp of greys, 6 to 234 in steps of 6 (so the panel grey 60 is exact);
//   255      transparent.
class SystemColorMap {
public:
  struct Color {
    uint8 red, green, blue, alpha;  // alpha 255 is opaque, 0 transparent
  };

  static constexpr uint8 kTransparentIndex = 255;
  static constexpr int kCubeLevels = 6;
  static constexpr int kGreyBase = 216;
  static constexpr int kGreyStep = 6;

  static constexpr Color ColorAt(uint8 index) {
    if (index == kTransparentIndex) return Color{255, 255, 255, 0};
    if (index >= kGreyBase) {
      uint8 level = uint8((index - kGreyBase + 1) * kGreyStep);
      return Color{level, level, level, 255};
    }
    return Color{uint8((index / 36) * 51), uint8((index / 6 % 6) * 51), uint8((index % 6) * 51),
                 255};
  }

  // The opaque entry closest to the colour (squared distance in RGB).
  static constexpr uint8 IndexOf(uint8 red, uint8 green, uint8 blue) {
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < kTransparentIndex; i++) {
      Color c = ColorAt(uint8(i));
      int dr = int(c.red) - red, dg = int(c.green) - green, db = int(c.blue) - blue;
      int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return uint8(best);
  }
};
