// A segment measured once and evaluated many times must give exactly what an
// evaluation that measures afresh gives: the path services keep one measure
// per segment for every preparation, and that may not move any sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render_host/bezier.h"

namespace {

bool SameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

struct SegmentCase {
  const char* name;
  render_host::CubicBezier segment;
};

class SegmentMeasureMatchesFreshEvaluation : public testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentMeasureMatchesFreshEvaluation, AtEveryLength) {
  const render_host::CubicBezier& seg = GetParam().segment;
  const render_host::SegmentMeasure measure = render_host::Measure(seg);
  const double length = render_host::ArcLength(seg);
  ASSERT_TRUE(SameBits(measure.length, length));
  // Every 0.1 as a walk asks, past the end, before the start, and NaN.
  std::vector<double> lengths = {-1.0, 0.0, length, length + 1.0, NAN};
  for (double s = 0.0; s <= length + 0.25; s += 0.1) lengths.push_back(s);
  for (double s : lengths) {
    const render_host::Vec2 fresh = render_host::PointAtLength(seg, s);
    const render_host::Vec2 cached = render_host::PointAtLength(seg, s, measure);
    ASSERT_TRUE(SameBits(fresh.x, cached.x) && SameBits(fresh.y, cached.y))
        << "at length " << s << ": fresh (" << fresh.x << ", " << fresh.y << "), cached ("
        << cached.x << ", " << cached.y << ")";
  }
}

const SegmentCase kSegments[] = {
    {"Straight", {{10, 20}, {10, 20}, {30, 20}, {30, 20}}},
    {"Curve", {{12.5, 80}, {42.5, 40}, {55, 30.25}, {70, 20.25}}},
    // A cusp: the quadrature splits down to small intervals around it.
    {"Cusp", {{0, 0}, {100, 100}, {0, 100}, {100, 0}}},
    {"Long", {{150, 900}, {400, 400}, {500, 250}, {700, 250}}},
    {"Point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
};
INSTANTIATE_TEST_SUITE_P(Segments, SegmentMeasureMatchesFreshEvaluation,
                         testing::ValuesIn(kSegments),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
