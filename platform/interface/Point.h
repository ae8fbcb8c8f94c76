/*
 * Adds, subtracts and compares pairs of floats; views use this to shift positions between a
 * parent's coordinates and a child's.
 */
#pragma once
// A point in pixels; y grows downward.
class BPoint {
public:
  float x = 0;
  float y = 0;

  constexpr BPoint() = default;
  constexpr BPoint(float x_, float y_) : x(x_), y(y_) {}

  void Set(float x_, float y_) {
    x = x_;
    y = y_;
  }

  constexpr BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
  constexpr BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }
  BPoint& operator+=(const BPoint& other) {
    x += other.x;
    y += other.y;
    return *this;
  }
  BPoint& operator-=(const BPoint& other) {
    x -= other.x;
    y -= other.y;
    return *this;
  }
  // Compares the floats exactly, with no tolerance for rounding.
  constexpr bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
  constexpr bool operator!=(const BPoint& other) const { return !(*this == other); }
};

// A namespace-scope constexpr has internal linkage, so several source files can include this
// header.
constexpr BPoint B_ORIGIN(0, 0);
