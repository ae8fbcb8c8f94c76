// The pure geometry of the knobs: mouse offset -> angle -> value, and value -> angle.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/TSelectnob.h"
#include "controls/TVolumenob.h"

namespace {

struct OffsetCase {
  float dx, dy;
  float angle;
  int32 knobValue;
  int32 selectorValue;
};

// Mouse positions relative to the centre in screen coordinates (y down).
const OffsetCase kOffsets[] = {
    {0, -5, 90.0f, 63, 1},      // straight up
    {5, 0, 0.0f, 108, 2},       // right
    {-5, 0, 180.0f, 18, 0},     // left
    {10, -10, 45.02f, 85, 2},   // up right
    {-10, -10, 134.98f, 40, 0}, // up left
    {3, 1, -18.44f, 117, 2},    // just below right
    {10, 10, -45.02f, 127, 2},  // down right, dead zone
    {-10, 10, 225.02f, -1, 0},  // down left, dead zone
    {0, 5, 270.0f, -1, 0},      // straight down
    {0, 0, 90.0f, 63, 1},       // exactly on the centre
};

class Mapping : public ::testing::Test {
protected:
  TVolumenob fKnob{BRect(0, 0, 20, 20), "knob", ""};
  TSelectnob fSelector{BRect(0, 0, 30, 30), "selector", ""};
};

TEST_F(Mapping, MouseOffsetsGiveTheirAngleAndValue) {
  for (const OffsetCase& c : kOffsets) {
    SCOPED_TRACE(testing::Message() << "offset (" << c.dx << ", " << c.dy << ")");
    float angle = TVolumenob::AngleFromOffset(c.dx, c.dy);
    EXPECT_NEAR(angle, c.angle, 0.005);
    EXPECT_GT(angle, -90.0f);
    EXPECT_LE(angle, 270.0f);
    EXPECT_EQ(fKnob.GetValue(angle), c.knobValue);
    EXPECT_EQ(fSelector.GetValue(angle), c.selectorValue);
  }
}

TEST_F(Mapping, TheCircleConstantIsThreePointOneFour) {
  // With pi the diagonal would be exactly 45 degrees; 3.14 puts it a little beyond.
  EXPECT_FLOAT_EQ(TVolumenob::AngleFromOffset(10, -10),
                  float(std::atan(1.0) * 180.0 / double(3.14f)));
}

TEST_F(Mapping, KnobAngleEdges) {
  const struct {
    float angle;
    int32 value;
  } cases[] = {
      {217.9f, 0}, {218.0f, -1}, {214.0f, 1}, {214.5f, 0}, {-37.9f, 126}, {-38.0f, 127},
      {269.0f, -1}, {-89.0f, 127}, {90.0f, 63}, {88.0f, 64}, {152.0f, 32}, {0.0f, 108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle);
    EXPECT_EQ(fKnob.GetValue(c.angle), c.value);
  }
}

TEST_F(Mapping, KnobValueToAngleIsUnclamped) {
  const struct {
    int32 value;
    float angle;
  } cases[] = {
      {-1, 218}, {0, 216}, {18, 180}, {32, 152}, {63, 90}, {64, 88}, {108, 0}, {127, -38},
      {200, -184}, {-5, 226},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_FLOAT_EQ(fKnob.Gettheta(c.value), c.angle);
  }
}

TEST_F(Mapping, EveryKnobValueIsChosenByItsOwnPointerAngle) {
  for (int32 value = -1; value <= 127; value++)
    EXPECT_EQ(fKnob.GetValue(fKnob.Gettheta(value)), value) << "value " << value;
}

TEST_F(Mapping, SelectorDetents) {
  const struct {
    float angle;
    int32 value;
  } edges[] = {
      {120.0f, 1}, {120.5f, 0}, {60.0f, 1}, {59.99f, 2}, {270.0f, 0}, {-89.0f, 2}, {90.0f, 1},
  };
  for (const auto& c : edges) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle);
    EXPECT_EQ(fSelector.GetValue(c.angle), c.value);
  }
  const struct {
    int32 value;
    float angle;
  } pointers[] = {{-1, 210}, {0, 150}, {1, 90}, {2, 30}, {3, -30}, {4, -90}};
  for (const auto& c : pointers) EXPECT_FLOAT_EQ(fSelector.Gettheta(c.value), c.angle);
}

}  // namespace
