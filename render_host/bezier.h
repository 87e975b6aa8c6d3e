// Cubic Bezier segments and their arc length: the geometry behind the path
// services' lengths and points at a length.
#pragma once

#include <vector>

namespace render_host {

struct Vec2 {
  double x = 0.0, y = 0.0;
};

struct CubicBezier {
  Vec2 p0, p1, p2, p3;
  Vec2 PointAt(double t) const noexcept;
};

// A segment measured once for many evaluations: the accepted intervals of
// the quadrature, in ascending t, and what the evaluation needs besides.
struct SegmentMeasure {
  struct Interval {
    double a, b, length;
    double end;  // the lengths summed in order up to this one's
  };
  std::vector<Interval> intervals;
  double length = 0.0;  // the arc length, summed over the intervals in order
  double whole = 0.0;   // the one-interval rule over [0, 1]
  double tolerance = 0.0;
  double bound = 0.0;  // of |B''|
};

// Arc length with relative error at most 1e-9. A segment whose points all
// coincide, or whose coordinates are too large to measure, has length 0.
SegmentMeasure Measure(const CubicBezier& segment);
double ArcLength(const CubicBezier& segment);

// The point at arc length clamp(s, 0, length), within 1e-6 pixel: exactly p0
// at or before the start (and for NaN), exactly p3 at or past the end. With a
// measure made once, as the path services keep one per segment; the
// two-argument form measures afresh and gives the same bits.
Vec2 PointAtLength(const CubicBezier& segment, double s, const SegmentMeasure& measure);
Vec2 PointAtLength(const CubicBezier& segment, double s);

}  // namespace render_host
