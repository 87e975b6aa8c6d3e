// Masks: Bezier paths on a layer, possibly animated, and the geometry the
// path services answer with (arc length and evaluation at a length).
#pragma once

#include <vector>

namespace fx {

struct Vec2 {
  double x = 0.0, y = 0.0;
};

// A vertex with its tangents, given as offsets from the vertex.
struct MaskVertex {
  Vec2 point;
  Vec2 inTangent;
  Vec2 outTangent;
};

struct MaskShape {
  std::vector<MaskVertex> vertices;
  bool closed = false;
};

// A keyframe: the shape at a time in seconds.
struct MaskKey {
  double time = 0.0;
  MaskShape shape;
};

// A mask with one key is static; with several (all of one vertex count and
// closedness, in ascending time) it is interpolated linearly between keys and
// held before the first and after the last.
struct Mask {
  std::vector<MaskKey> keys;

  static Mask Static(MaskShape shape);
  MaskShape ShapeAt(double seconds) const;
  // Throws HostError(kBadMask) when the keys are empty, out of order, of
  // different vertex counts or hold coordinates that are not finite or
  // beyond 1e100 pixels (where arc lengths would overflow).
  void Validate() const;
};

struct CubicBezier {
  Vec2 p0, p1, p2, p3;
  Vec2 PointAt(double t) const noexcept;
};

// Segment i runs v[i], v[i] + out[i], v[i+1] + in[i+1], v[i+1]; a closed
// shape adds the segment from the last vertex back to the first. An open
// shape of n vertices has n - 1 segments, a closed one n.
std::vector<CubicBezier> Segments(const MaskShape& shape);

// Arc length with relative error at most 1e-9.
double ArcLength(const CubicBezier& segment);

// The point at arc length clamp(s, 0, ArcLength), within 1e-6 pixel.
// `length` is the segment's ArcLength, when the caller has it.
Vec2 PointAtLength(const CubicBezier& segment, double s);
Vec2 PointAtLength(const CubicBezier& segment, double s, double length);

// A segment measured once for many evaluations: the accepted intervals of
// the quadrature, in ascending t, and what the evaluation needs besides.
// PointAtLength with it gives exactly the results of the two functions above.
struct SegmentMeasure {
  struct Interval {
    double a, b, length;
    double end;  // the lengths summed in order up to this one's
  };
  std::vector<Interval> intervals;
  double length = 0.0;  // ArcLength, summed over the intervals in order
  double whole = 0.0;   // the one-interval rule over [0, 1]
  double tolerance = 0.0;
  double bound = 0.0;   // of |B''|
};
SegmentMeasure Measure(const CubicBezier& segment);
Vec2 PointAtLength(const CubicBezier& segment, double s, const SegmentMeasure& measure);

// Every coordinate times (sx, sy): a mask at reduced resolution.
MaskShape Scaled(const MaskShape& shape, double sx, double sy);

}  // namespace fx
