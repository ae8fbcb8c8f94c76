#pragma once
#include <array>

#include "platform/kernel/OS.h"

// The application's icon as a drawing: on the panel's dark grey plate, a row of step lamps
// (the step playing lit red, two dark, the last step green) above a knob with its pointer,
// in the panel's own colours. Shapes are painted in order, each over the ones before, on a
// square of kUnits units. Edges that run straight lie on whole units of two, so the
// drawing stays crisp at 16 pixels and every multiple of it.
//
// The same shapes make every picture of the icon: the executable's 8-bit icons
// (OrloIcons.cpp, at compile time), and the desktop's SVG and PNG files (desktop/MakeIcon).
namespace OrloIconDrawing {

constexpr double kUnits = 32;

struct Shape {
  enum Kind : uint8 {
    kRoundedRect,  // a, b: top left; c, d: bottom right; e: corner radius
    kDisc,         // a, b: centre; c: radius
    kHalfDisc,     // a, b: centre; c: radius; d, e: towards the half drawn (need not be unit)
    kStroke,       // a, b to c, d: a line e wide, with round ends
  };
  Kind kind;
  uint8 red, green, blue;
  double a, b, c, d, e;
};

// A step lamp as the panel draws it: an outer disc and a brighter inner one.
constexpr double kLampY = 7, kLampOuter = 2.25, kLampInner = 1.4;
constexpr double kKnobX = 16, kKnobY = 20, kKnobRim = 8, kKnobFace = 6;

constexpr std::array<Shape, 16> kShapes = {{
    // The plate, with a lighter edge.
    {Shape::kRoundedRect, 96, 96, 96, 2, 2, 30, 30, 5},
    {Shape::kRoundedRect, 60, 60, 60, 3, 3, 29, 29, 4},
    // Four step lamps: playing, dark, dark, the last step.
    {Shape::kDisc, 180, 0, 0, 7, kLampY, kLampOuter, 0, 0},
    {Shape::kDisc, 255, 0, 50, 7, kLampY, kLampInner, 0, 0},
    {Shape::kDisc, 100, 0, 0, 13, kLampY, kLampOuter, 0, 0},
    {Shape::kDisc, 150, 0, 50, 13, kLampY, kLampInner, 0, 0},
    {Shape::kDisc, 100, 0, 0, 19, kLampY, kLampOuter, 0, 0},
    {Shape::kDisc, 150, 0, 50, 19, kLampY, kLampInner, 0, 0},
    {Shape::kDisc, 0, 180, 0, 25, kLampY, kLampOuter, 0, 0},
    {Shape::kDisc, 50, 255, 0, 25, kLampY, kLampInner, 0, 0},
    // The knob: its rim, in shadow on the lower right, and its face.
    {Shape::kDisc, 128, 128, 128, kKnobX, kKnobY, kKnobRim, 0, 0},
    {Shape::kHalfDisc, 100, 100, 100, kKnobX, kKnobY, kKnobRim, 1, 1},
    {Shape::kDisc, 150, 150, 150, kKnobX, kKnobY, kKnobFace, 0, 0},
    // The pointer, from the centre up and to the left, out to the rim.
    {Shape::kStroke, 255, 255, 255, kKnobX, kKnobY, kKnobX - 5.3, kKnobY - 5.3, 2},
    // A glint on the lit lamp and on the green one.
    {Shape::kDisc, 255, 190, 190, 6.3, kLampY - 0.7, 0.6, 0, 0},
    {Shape::kDisc, 210, 255, 190, 24.3, kLampY - 0.7, 0.6, 0, 0},
}};

// Whether the point (x, y), in units, lies in the shape.
constexpr bool Covers(const Shape& s, double x, double y) {
  switch (s.kind) {
    case Shape::kRoundedRect: {
      if (x < s.a || x > s.c || y < s.b || y > s.d) return false;
      const double cx = x < s.a + s.e ? s.a + s.e : (x > s.c - s.e ? s.c - s.e : x);
      const double cy = y < s.b + s.e ? s.b + s.e : (y > s.d - s.e ? s.d - s.e : y);
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.e * s.e;
    }
    case Shape::kDisc:
      return (x - s.a) * (x - s.a) + (y - s.b) * (y - s.b) <= s.c * s.c;
    case Shape::kHalfDisc:
      return (x - s.a) * (x - s.a) + (y - s.b) * (y - s.b) <= s.c * s.c &&
             (x - s.a) * s.d + (y - s.b) * s.e >= 0;
    case Shape::kStroke: {
      const double dx = s.c - s.a, dy = s.d - s.b;
      double t = ((x - s.a) * dx + (y - s.b) * dy) / (dx * dx + dy * dy);
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
      const double ex = s.a + t * dx - x, ey = s.b + t * dy - y;
      return ex * ex + ey * ey <= s.e * s.e / 4;
    }
  }
  return false;
}

}  // namespace OrloIconDrawing
