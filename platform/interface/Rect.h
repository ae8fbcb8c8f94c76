/*
 * Does rectangle arithmetic on inclusive edges, so a count of pixels is Width() + 1. An invalid
 * rectangle stands for no area: the default value is one, and intersecting rectangles that do not
 * meet gives one, so callers test IsValid() before using a result. The Self forms change the
 * rectangle and return it for chaining, while the Copy forms work on a copy.
 */
#pragma once
#include <algorithm>

#include "platform/interface/Point.h"

// A rectangle of pixels. Both edges are included: (0, 0, 9, 9) covers ten by ten pixels,
// and Width() is right - left (9 there).
class BRect {
public:
  float left = 0;
  float top = 0;
  // With right and bottom at -1 the default covers no pixels: Width() + 1 is 0.
  float right = -1;
  float bottom = -1;

  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  constexpr BRect(BPoint leftTop, BPoint rightBottom)
      : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

  void Set(float l, float t, float r, float b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }

  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  // Equal edges are valid and mean one pixel across.
  constexpr bool IsValid() const { return left <= right && top <= bottom; }

  constexpr BPoint LeftTop() const { return BPoint(left, top); }
  constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
  constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
  constexpr BPoint RightTop() const { return BPoint(right, top); }

  // Needs no validity test, since no point can lie between edges that are the wrong way round.
  constexpr bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  constexpr bool Contains(const BRect& r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  // Sharing one edge pixel is enough: 0 to 9 meets 9 to 20, but not 10 to 20.
  constexpr bool Intersects(const BRect& r) const {
    return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom &&
           r.bottom >= top;
  }

  BRect& OffsetBySelf(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }
  BRect& OffsetBySelf(BPoint d) { return OffsetBySelf(d.x, d.y); }
  BRect OffsetByCopy(float dx, float dy) const { return BRect(*this).OffsetBySelf(dx, dy); }
  BRect OffsetByCopy(BPoint d) const { return OffsetByCopy(d.x, d.y); }
  // Moves the rectangle by (dx, dy) in place (and returns it).
  BRect& OffsetBy(float dx, float dy) { return OffsetBySelf(dx, dy); }
  BRect& OffsetBy(BPoint d) { return OffsetBySelf(d.x, d.y); }

  // Moves by the distance to the new corner, so the size is kept: (5, 5, 14, 14) moved to (0, 0)
  // becomes (0, 0, 9, 9).
  BRect& OffsetToSelf(float x, float y) { return OffsetBySelf(x - left, y - top); }
  BRect& OffsetToSelf(BPoint p) { return OffsetToSelf(p.x, p.y); }
  BRect OffsetToCopy(float x, float y) const { return BRect(*this).OffsetToSelf(x, y); }
  BRect& OffsetTo(float x, float y) { return OffsetToSelf(x, y); }

  // Each edge moves, so the width changes by twice dx. Negative values grow the rectangle: (0, 0,
  // 9, 9) by -1 becomes (-1, -1, 10, 10). Too large an inset makes it invalid: by 5 it becomes (5,
  // 5, 4, 4).
  BRect& InsetBySelf(float dx, float dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
  }
  BRect InsetByCopy(float dx, float dy) const { return BRect(*this).InsetBySelf(dx, dy); }
  BRect& InsetBy(float dx, float dy) { return InsetBySelf(dx, dy); }

  // Intersection; invalid when the two do not meet.
  BRect operator&(const BRect& r) const {
    // Columns 0 to 9 and 20 to 29 give left 20 and right 9, which is invalid. Further
    // intersections cannot make such a result valid again.
    return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                 std::min(bottom, r.bottom));
  }
  // Smallest rectangle holding both; an invalid side is ignored.
  BRect operator|(const BRect& r) const {
    // This lets a union be built up from a default BRect.
    if (!IsValid()) return r;
    if (!r.IsValid()) return *this;
    return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                 std::max(bottom, r.bottom));
  }
  constexpr bool operator==(const BRect& r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  constexpr bool operator!=(const BRect& r) const { return !(*this == r); }
};
