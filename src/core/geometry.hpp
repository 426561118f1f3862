// Small value types for positions, velocities and boxes in overlay units.
#pragma once

#include <cmath>

namespace glim {

struct Vec2 {
  double x = 0.0;
  double y = 0.0;

  // Euclidean length as sqrt(x*x + y*y); every speed test in the world uses this form so the
  // same inputs give the same bits everywhere.
  double length() const { return std::sqrt(x * x + y * y); }

  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.y * k}; }
  friend Vec2 operator/(Vec2 a, double k) { return {a.x / k, a.y / k}; }
  bool operator==(const Vec2&) const = default;
};

// An axis-aligned box: top-left corner and size.
struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Rect&) const = default;
};

}  // namespace glim
