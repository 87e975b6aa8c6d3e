// Masks: Bezier paths on a layer, possibly animated, and their segments (the
// geometry of one segment is in bezier.h).
#pragma once

#include <vector>

#include "render_host/bezier.h"

namespace render_host {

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

// Segment i runs v[i], v[i] + out[i], v[i+1] + in[i+1], v[i+1]; a closed
// shape adds the segment from the last vertex back to the first. An open
// shape of n vertices has n - 1 segments, a closed one n.
std::vector<CubicBezier> Segments(const MaskShape& shape);

// Every coordinate times (sx, sy): a mask at reduced resolution.
MaskShape Scaled(const MaskShape& shape, double sx, double sy);

}  // namespace render_host
