// Mask shapes over time, and their segments.
#include "render_host/mask.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render_host/host_error.h"

namespace render_host {
namespace {

// Evaluates an animated mask at a given time and turns the resulting shape into cubic segments.
// Validate enforces what the rest relies on: at least one key, times that never decrease, matching
// vertex counts and closedness, and bounded coordinates. ShapeAt then holds or blends keys, Scaled
// changes the resolution, and Segments produces absolute control points. Tangents remain offsets
// from their vertex until Segments adds them.
bool Finite(Vec2 v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y); }

// Coordinates a mask may have: far beyond any layer, yet small enough that
// every segment can be measured (bezier.cpp), so that lengths are never
// silently 0.
constexpr double kMaxCoordinate = 1e100;
bool Near(Vec2 v) noexcept {
  return std::fabs(v.x) <= kMaxCoordinate && std::fabs(v.y) <= kMaxCoordinate;
}

Vec2 Lerp(Vec2 a, Vec2 b, double u) noexcept {
  return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u};
}

Vec2 Add(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }

// Counts from 1 for messages: index 0 is "mask keyframe 1".
std::string KeyName(size_t index) { return "mask keyframe " + std::to_string(index + 1); }

}  // namespace

Mask Mask::Static(MaskShape shape) {
  Mask mask;
  // The key's time has no effect on the result: with a single key, ShapeAt returns its shape for
  // times before, at and after 0.
  mask.keys.push_back(MaskKey{0.0, std::move(shape)});
  return mask;
}

MaskShape Mask::ShapeAt(double seconds) const {
  if (keys.empty()) return {};
  if (!(seconds > keys.front().time)) return keys.front().shape;  // also NaN
  // Past this return, the time lies strictly between the first and last keys, so the search below
  // can yield neither begin() nor end() and both neighbours exist.
  if (seconds >= keys.back().time) return keys.back().shape;
  // The last key at or before `seconds`, and the one after it (strictly later).
  const auto after = std::upper_bound(keys.begin(), keys.end(), seconds,
                                      [](double s, const MaskKey& key) { return s < key.time; });
  const MaskKey& k0 = *(after - 1);
  const MaskKey& k1 = *after;
  // Keys at 1 s and 3 s with a time of 1.5 s give u = 0.25. The divisor cannot be zero, even when
  // keys share a time: for keys at 0, 1, 1 and 2 s and a time of 1 s, k0 is the second key at 1 s
  // and k1 the one at 2 s, so the shape jumps there.
  const double u = (seconds - k0.time) / (k1.time - k0.time);
  MaskShape shape;
  shape.closed = k0.shape.closed;
  // Validated keys have equal counts; the minimum keeps the indexing in range for keys that were
  // not validated.
  const size_t n = std::min(k0.shape.vertices.size(), k1.shape.vertices.size());
  shape.vertices.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const MaskVertex& a = k0.shape.vertices[i];
    const MaskVertex& b = k1.shape.vertices[i];
    shape.vertices[i] = {Lerp(a.point, b.point, u), Lerp(a.inTangent, b.inTangent, u),
                         Lerp(a.outTangent, b.outTangent, u)};
  }
  return shape;
}

void Mask::Validate() const {
  if (keys.empty()) throw HostError(HostErrc::kBadMask, "mask has no keyframes");
  const MaskShape& first = keys.front().shape;
  for (size_t k = 0; k < keys.size(); ++k) {
    const MaskKey& key = keys[k];
    if (!std::isfinite(key.time)) {
      throw HostError(HostErrc::kBadMask, KeyName(k) + " has a non-finite time");
    }
    // Equal times pass, which allows a jump between two shapes. Finiteness is tested first because
    // a comparison with NaN would be false and let the key through.
    if (k > 0 && key.time < keys[k - 1].time) {
      throw HostError(HostErrc::kBadMask, KeyName(k) + " at " + std::to_string(key.time) +
                                              " s comes before " + KeyName(k - 1) + " at " +
                                              std::to_string(keys[k - 1].time) +
                                              " s: keyframes must be in ascending time");
    }
    if (key.shape.vertices.size() != first.vertices.size()) {
      throw HostError(HostErrc::kBadMask, KeyName(k) + " has " +
                                              std::to_string(key.shape.vertices.size()) +
                                              " vertices but " + KeyName(0) + " has " +
                                              std::to_string(first.vertices.size()) +
                                              ": all keyframes need the same vertex count");
    }
    if (key.shape.closed != first.closed) {
      throw HostError(HostErrc::kBadMask,
                      KeyName(k) + " is " + (key.shape.closed ? "closed" : "open") + " but " +
                          KeyName(0) + " is " + (first.closed ? "closed" : "open"));
    }
    for (size_t i = 0; i < key.shape.vertices.size(); ++i) {
      const MaskVertex& v = key.shape.vertices[i];
      if (!Finite(v.point) || !Finite(v.inTangent) || !Finite(v.outTangent)) {
        throw HostError(HostErrc::kBadMask, KeyName(k) + " vertex " + std::to_string(i + 1) +
                                                " has a non-finite coordinate");
      }
      if (!Near(v.point) || !Near(v.inTangent) || !Near(v.outTangent)) {
        throw HostError(HostErrc::kBadMask, KeyName(k) + " vertex " + std::to_string(i + 1) +
                                                " has a coordinate beyond 1e100 pixels");
      }
    }
  }
}

std::vector<CubicBezier> Segments(const MaskShape& shape) {
  const auto& v = shape.vertices;
  std::vector<CubicBezier> segments;
  // An empty shape must leave here, since back() and front() below need a vertex.
  if (v.empty()) return segments;
  const auto segment = [](const MaskVertex& a, const MaskVertex& b) {
    return CubicBezier{a.point, Add(a.point, a.outTangent), Add(b.point, b.inTangent), b.point};
  };
  segments.reserve(v.size());
  // Writing i + 1 < size() avoids size() - 1, which would wrap round for zero. A single open
  // vertex gives no segment.
  for (size_t i = 0; i + 1 < v.size(); ++i) segments.push_back(segment(v[i], v[i + 1]));
  // A single closed vertex gives one segment that leaves and re-enters the same point along its
  // tangents.
  if (shape.closed) segments.push_back(segment(v.back(), v.front()));
  return segments;
}

MaskShape Scaled(const MaskShape& shape, double sx, double sy) {
  MaskShape out = shape;
  for (MaskVertex& v : out.vertices) {
    v.point = {v.point.x * sx, v.point.y * sy};
    // Offsets scale by the same factors as points: at one half, point 100 with offset 10 becomes
    // 50 and 5, and their sum 55 is half of 110.
    v.inTangent = {v.inTangent.x * sx, v.inTangent.y * sy};
    v.outTangent = {v.outTangent.x * sx, v.outTangent.y * sy};
  }
  return out;
}

}  // namespace render_host
