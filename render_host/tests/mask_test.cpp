// Mask geometry: arc length and evaluation at a length against references
// computed here, segments of open and closed shapes, keyframes and validation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render_host/bezier.h"
#include "render_host/host_error.h"
#include "render_host/mask.h"

namespace render_host {
namespace {

// Tests the path from mask keyframes to a shape, from the shape to cubic segments, and from a
// segment to its length and the point at a given length. Measured lengths are compared with a long
// double Simpson sum of the speed, and points with a bisection on that same sum, so the expected
// values do not come from the measuring code. One hash pins the exact bits of many evaluations.
// The later tests build small shapes whose numbers can be worked out by hand, then check keyframe
// interpolation, validation messages and scaling.
constexpr double kKappa = 0.5522847498;  // cubic approximation of a quarter circle

// The length of the curve's derivative, whose integral over t is the arc length. At t = 0 only p1
// - p0 counts: the quarter circle starts at 3 * 55.228, about 165.7 pixels per unit of t.
long double Speed(const CubicBezier& s, long double t) {
  const long double mt = 1.0L - t;
  const long double x = 3.0L * (mt * mt * (s.p1.x - s.p0.x) + 2.0L * mt * t * (s.p2.x - s.p1.x) +
                                t * t * (s.p3.x - s.p2.x));
  const long double y = 3.0L * (mt * mt * (s.p1.y - s.p0.y) + 2.0L * mt * t * (s.p2.y - s.p1.y) +
                                t * t * (s.p3.y - s.p2.y));
  return std::sqrt(x * x + y * y);
}

// Composite Simpson in long double over [a, b] with n (even) panels.
long double Simpson(const CubicBezier& s, long double a, long double b, int n) {
  const long double h = (b - a) / n;
  long double sum = Speed(s, a) + Speed(s, b);
  // Inner nodes weigh 4 and 2 in turn and the two ends 1, so n = 2 gives h/3 * (f0 + 4 f1 + f2).
  // An odd n would break the pairing of panels.
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0L : 2.0L) * Speed(s, a + i * h);
  return sum * h / 3.0L;
}

// Length over [0, t], split at a known kink of the speed so that every
// Simpson panel sees a smooth integrand.
long double ReferenceLength(const CubicBezier& s, long double t, double kink, int n) {
  // A kink of -1, or one not yet reached by t, leaves a single smooth range. Past the kink both
  // pieces get n panels, so the total work doubles.
  if (kink > 0.0 && t > kink) return Simpson(s, 0.0L, kink, n) + Simpson(s, kink, t, n);
  return Simpson(s, 0.0L, t, n);
}

// The point at arc length `target`, by bisection on the reference length.
Vec2 ReferencePointAtLength(const CubicBezier& s, double target, double kink) {
  // Length never decreases with t, so the half holding the target can be kept at each step. Sixty
  // halvings narrow t to 2^-60, leaving the quadrature as the main source of error.
  long double lo = 0.0L, hi = 1.0L;
  for (int i = 0; i < 60; ++i) {
    const long double mid = 0.5L * (lo + hi);
    (ReferenceLength(s, mid, kink, 4096) < target ? lo : hi) = mid;
  }
  return s.PointAt(static_cast<double>(0.5L * (lo + hi)));
}

double Distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct SegmentCase {
  const char* name;
  CubicBezier segment;
  double kink;  // t of a cusp, or -1
};

// Lets a failing test print the case by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const SegmentCase& c) { return os << c.name; }

// The cusp's derivative at t = 0.5 is 3 * (25 - 50 + 25) in x and 3 * (25 + 0 - 25) in y: the
// speed drops to zero there, hence its kink. The last case starts at speed 1.5 and ends at 30 with
// a span of about 2500 pixels between, so its speed varies strongly.
const SegmentCase kSegments[] = {
    {"QuarterCircle", {{100, 0}, {100, 100 * kKappa}, {100 * kKappa, 100}, {0, 100}}, -1},
    {"SCurve", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, -1},
    {"Cusp", {{0, 0}, {100, 100}, {0, 100}, {100, 0}}, 0.5},
    {"Loop", {{0, 0}, {300, 200}, {-200, 200}, {100, 0}}, -1},
    {"ShortTangentsFar", {{-1000, 500}, {-999.5, 500}, {1500, 510}, {1500, 520}}, -1},
};

class SegmentGeometry : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentGeometry, ArcLengthMatchesHighOrderReference) {
  const CubicBezier& s = GetParam().segment;
  // No split is needed even for the cusp: with 2^20 panels, t = 0.5 is node 2^19, an even one, so
  // no Simpson pair straddles the kink.
  const long double reference = Simpson(s, 0.0L, 1.0L, 1 << 20);
  const double length = ArcLength(s);
  EXPECT_LE(std::fabs(length - reference) / reference, 1e-9)
      << "length " << length << " reference " << static_cast<double>(reference);
}

TEST_P(SegmentGeometry, PointAtLengthMatchesReferenceAlongTheSegment) {
  const CubicBezier& s = GetParam().segment;
  const double length = ArcLength(s);
  // The fractions close to 0 and 1 test targets just inside the ends, where clamping must not yet
  // take over.
  for (double fraction : {1e-6, 0.1, 0.25, 0.5, 0.6180339, 0.9, 0.999999}) {
    const double target = fraction * length;
    const Vec2 expected = ReferencePointAtLength(s, target, GetParam().kink);
    EXPECT_LE(Distance(PointAtLength(s, target), expected), 1e-6) << "s = " << target;
  }
}

TEST_P(SegmentGeometry, EndsAndClampingGiveExactEndPoints) {
  const CubicBezier& s = GetParam().segment;
  const SegmentMeasure m = Measure(s);
  const double length = m.length;
  // Exact equality demands the stored control point itself, not a curve evaluation that rounds
  // near it. NaN belongs to the start, although it compares false with every bound.
  for (double target : {0.0, -1e-12, -5.0, -1e300, std::nan("")}) {
    const Vec2 p = PointAtLength(s, target, m);
    EXPECT_EQ(p.x, s.p0.x) << "s = " << target;
    EXPECT_EQ(p.y, s.p0.y) << "s = " << target;
  }
  for (double target : {length, length + 1e-9, length + 10.0, 1e300}) {
    const Vec2 p = PointAtLength(s, target, m);
    EXPECT_EQ(p.x, s.p3.x) << "s = " << target;
    EXPECT_EQ(p.y, s.p3.y) << "s = " << target;
    // The overload without a measure must reach the same end, so its own length may not come out
    // longer than the one passed in above.
    const Vec2 q = PointAtLength(s, target);
    EXPECT_EQ(q.x, s.p3.x) << "s = " << target;
    EXPECT_EQ(q.y, s.p3.y) << "s = " << target;
  }
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, SegmentGeometry, ::testing::ValuesIn(kSegments),
                         [](const auto& info) { return std::string(info.param.name); });

// Every measured length and evaluated point of 300 pseudo-random segments
// (cusps and folded-back ones among them), hashed bit for bit: the
// evaluation may be made faster, never different.
uint64_t EvaluationBitsHash() {
  std::mt19937_64 rng(7);
  // The shift leaves 53 random bits, which a double holds exactly; scaled, they lie in [-500,
  // 2500). A standard distribution would not do, since its results may differ between libraries
  // and the hash would not carry over.
  auto coordinate = [&] { return static_cast<double>(rng() >> 11) * 0x1p-53 * 3000.0 - 500.0; };
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the doubles' bits
  auto mix = [&](double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Takes a whole 64-bit word at a time, so the order of the calls matters and even 0.0 and -0.0
    // hash differently.
    hash = (hash ^ bits) * 1099511628211ull;
  };
  for (int i = 0; i < 300; ++i) {
    CubicBezier c;
    for (Vec2* p : {&c.p0, &c.p1, &c.p2, &c.p3}) {
      p->x = coordinate();
      p->y = coordinate();
    }
    if (i % 7 == 0) c.p1 = c.p0;  // a zero handle: a cusp-like start
    // Runs after the zero-handle step, so at i = 0, 77, 154 and 231 all four points coincide and
    // the segment has no length. At the other multiples of 11 the curve runs out towards p1 and
    // back along the same line.
    if (i % 11 == 0) {            // folded back onto its start
      c.p2 = c.p1;
      c.p3 = c.p0;
    }
    const SegmentMeasure m = Measure(c);
    mix(m.length);
    // Gives 401 points a segment; with the length that is 803 doubles each, 240900 in all.
    for (int k = 0; k <= 400; ++k) {
      const Vec2 p = PointAtLength(c, m.length * k / 400.0, m);
      mix(p.x);
      mix(p.y);
    }
  }
  return hash;
}

TEST(SegmentGeometry, EvaluationKeepsItsRecordedBits) {
  // A change in the order of operations or in rounding can alter this value even when the results
  // stay within every tolerance above.
  EXPECT_EQ(EvaluationBitsHash(), 0x77891f84cbbd0fbcull);
}

TEST(SegmentGeometry, QuarterCircleIsCloseToTheTrueArc) {
  // Guards the reference above: the approximation is within 0.03% of the arc.
  const CubicBezier s{{100, 0}, {100, 100 * kKappa}, {100 * kKappa, 100}, {0, 100}};
  // A quarter of a circle of radius 100 is about 157.08 long, so the slack is about 0.047.
  EXPECT_NEAR(ArcLength(s), 50.0 * M_PI, 50.0 * M_PI * 3e-4);
}

TEST(StraightSegment, EvenControlPointsAreUniform) {
  // Equal steps between control points make the speed constant: 3 * (10, 40/3) = (30, 40), of
  // length 50. Each unit of length therefore moves the point by (0.6, 0.8).
  const CubicBezier s{{0, 0}, {10, 40.0 / 3}, {20, 80.0 / 3}, {30, 40}};
  EXPECT_NEAR(ArcLength(s), 50.0, 50.0 * 1e-12);
  for (double target : {5.0, 25.0, 49.0}) {
    const Vec2 p = PointAtLength(s, target);
    EXPECT_NEAR(p.x, 0.6 * target, 1e-9);
    EXPECT_NEAR(p.y, 0.8 * target, 1e-9);
  }
}

TEST(StraightSegment, ZeroTangentsStillGiveThePointAtTheLength) {
  // Control points on the ends: the speed vanishes at both ends.
  const CubicBezier s{{10, 20}, {10, 20}, {40, 60}, {40, 60}};
  EXPECT_NEAR(ArcLength(s), 50.0, 50.0 * 1e-9);
  // The speed is 300 t (1 - t), so the length near the start grows as 150 t^2: a target of 1e-4
  // already lies at t of about 8e-4. Length and t are far from proportional here, unlike in the
  // even case.
  for (double target : {1e-4, 0.5, 12.5, 25.0, 37.5, 49.9999}) {
    const Vec2 p = PointAtLength(s, target);
    EXPECT_NEAR(p.x, 10 + 0.6 * target, 1e-6) << "s = " << target;
    EXPECT_NEAR(p.y, 20 + 0.8 * target, 1e-6) << "s = " << target;
  }
}

// A segment whose speed overflows a double (coordinates no validated mask
// has) measures 0 at once, like a non-finite one, instead of splitting the
// quadrature 2^40 times.
TEST(DegenerateSegment, OverflowingSegmentReturnsAtOnce) {
  // Squaring 1e200 gives 1e400, beyond the largest double of about 1.8e308, although the
  // coordinates themselves are finite.
  const CubicBezier s{{1e200, -1e200}, {1e200, -1e200}, {0, 0}, {0, 0}};
  EXPECT_EQ(ArcLength(s), 0.0);
  EXPECT_EQ(PointAtLength(s, 5.0).x, 0.0);  // past the (zero) length: the end
}

// The same for one so short that its speed's square underflows (found by
// the fuzzer: the walk kept 2^40 intervals, gigabytes, before).
TEST(DegenerateSegment, UnderflowingSegmentReturnsAtOnce) {
  const CubicBezier s{{0, 0}, {0, 0}, {0, -3.6752376347933236e-159}, {0, -3.6752376347933236e-159}};
  EXPECT_EQ(ArcLength(s), 0.0);
  EXPECT_EQ(PointAtLength(s, 5.0).y, -3.6752376347933236e-159);
}

TEST(DegenerateSegment, PointHasZeroLengthAndEvaluatesToThePoint) {
  const CubicBezier s{{5, 7}, {5, 7}, {5, 7}, {5, 7}};
  EXPECT_EQ(ArcLength(s), 0.0);
  // Length and speed are both zero, so a ratio of the two would give NaN and fail these
  // comparisons.
  for (double target : {-1.0, 0.0, 0.5, 100.0}) {
    const Vec2 p = PointAtLength(s, target);
    EXPECT_EQ(p.x, 5.0);
    EXPECT_EQ(p.y, 7.0);
  }
}

TEST(Bezier, PointAtEndsIsExact) {
  // The large middle coordinate, 1e5 beside 0.1, would show up at the ends if its weight did not
  // vanish exactly there.
  const CubicBezier s{{0.1, 0.7}, {3.3, -2}, {1e5, 2}, {-0.3, 1.0 / 3}};
  EXPECT_EQ(s.PointAt(0).x, 0.1);
  EXPECT_EQ(s.PointAt(0).y, 0.7);
  EXPECT_EQ(s.PointAt(1).x, -0.3);
  EXPECT_EQ(s.PointAt(1).y, 1.0 / 3);
  // At the middle the four weights are 1, 3, 3 and 1 eighths.
  EXPECT_DOUBLE_EQ(s.PointAt(0.5).x, (0.1 + 3 * 3.3 + 3 * 1e5 - 0.3) / 8);
}

// Vertices are listed as point, in tangent, out tangent, with tangents as offsets from the point.
// The tangents differ from one another so that a swapped or misplaced one changes a tested number.
MaskShape Triangle(bool closed) {
  MaskShape shape;
  shape.closed = closed;
  shape.vertices = {
      {{0, 0}, {-1, -2}, {3, 4}}, {{30, 0}, {0, 0}, {0, 0}}, {{30, 40}, {0, -5}, {6, 7}}};
  return shape;
}

TEST(Segments, OpenAndClosedShapes) {
  // Three vertices give two segments when open; closing the shape adds the one back to the start.
  EXPECT_EQ(Segments(Triangle(false)).size(), 2u);
  const std::vector<CubicBezier> closed = Segments(Triangle(true));
  ASSERT_EQ(closed.size(), 3u);
  // Segment 0: v0, v0 + out0, v1 + in1, v1.
  EXPECT_EQ(closed[0].p1.x, 3.0);
  EXPECT_EQ(closed[0].p1.y, 4.0);
  EXPECT_EQ(closed[0].p2.x, 30.0);
  // Segment 1 uses in2 = (0, -5).
  EXPECT_EQ(closed[1].p2.y, 35.0);
  // The closing segment: last vertex and its out tangent, first vertex and its in tangent.
  const CubicBezier& last = closed[2];
  EXPECT_EQ(last.p0.x, 30.0);
  EXPECT_EQ(last.p0.y, 40.0);
  EXPECT_EQ(last.p1.x, 36.0);
  EXPECT_EQ(last.p1.y, 47.0);
  EXPECT_EQ(last.p2.x, -1.0);
  EXPECT_EQ(last.p2.y, -2.0);
  EXPECT_EQ(last.p3.x, 0.0);
  EXPECT_EQ(last.p3.y, 0.0);

  // A lone vertex joins to nothing while open, but closed it yields one segment from the vertex to
  // itself.
  MaskShape one;
  one.vertices = {{{1, 1}, {}, {}}};
  EXPECT_TRUE(Segments(one).empty());
  one.closed = true;
  EXPECT_EQ(Segments(one).size(), 1u);
  EXPECT_TRUE(Segments(MaskShape{}).empty());
}

TEST(Segments, ClosingSegmentOfAPolygonIsMeasured) {
  MaskShape shape;
  shape.closed = true;
  shape.vertices = {{{0, 0}, {}, {}}, {{30, 0}, {}, {}}, {{30, 40}, {}, {}}};
  const std::vector<CubicBezier> segments = Segments(shape);
  ASSERT_EQ(segments.size(), 3u);
  // With zero tangents the segment is the straight line from (30, 40) to (0, 0), 50 long. Its
  // speed is symmetric, so half the length falls on the midpoint.
  EXPECT_NEAR(ArcLength(segments[2]), 50.0, 50.0 * 1e-9);
  const Vec2 mid = PointAtLength(segments[2], 25.0);
  EXPECT_NEAR(mid.x, 15.0, 1e-6);
  EXPECT_NEAR(mid.y, 20.0, 1e-6);
}

// Adds a second vertex 100 to the right with the same tangents, so the shape has one segment when
// open.
MaskShape OneVertex(Vec2 p, Vec2 in, Vec2 out, bool closed = false) {
  MaskShape shape;
  shape.closed = closed;
  shape.vertices = {{p, in, out}, {{p.x + 100, p.y}, in, out}};
  return shape;
}

TEST(AnimatedMask, InterpolatesBetweenKeysAndHoldsOutside) {
  Mask mask;
  mask.keys = {{1.0, OneVertex({0, 0}, {0, 0}, {10, 0})},
               {2.0, OneVertex({10, 20}, {-4, 8}, {10, 40})},
               {4.0, OneVertex({30, 20}, {-4, 8}, {10, 0})}};
  ASSERT_NO_THROW(mask.Validate());

  // A quarter of the way from time 1 to 2: x = 0.25 * 10 = 2.5, the in tangent is 0.25 * (-4, 8) =
  // (-1, 2), and the second vertex moves from 100 to 102.5.
  const MaskShape quarter = mask.ShapeAt(1.25);
  ASSERT_EQ(quarter.vertices.size(), 2u);
  EXPECT_DOUBLE_EQ(quarter.vertices[0].point.x, 2.5);
  EXPECT_DOUBLE_EQ(quarter.vertices[0].point.y, 5.0);
  EXPECT_DOUBLE_EQ(quarter.vertices[0].inTangent.x, -1.0);
  EXPECT_DOUBLE_EQ(quarter.vertices[0].inTangent.y, 2.0);
  EXPECT_DOUBLE_EQ(quarter.vertices[0].outTangent.y, 10.0);
  EXPECT_DOUBLE_EQ(quarter.vertices[1].point.x, 102.5);

  // The weight follows the time between the two keys, not a fixed step: (3 - 2) / (4 - 2) = 0.5,
  // so x is halfway from 10 to 30.
  const MaskShape later = mask.ShapeAt(3.0);  // halfway between keys 2 and 3
  EXPECT_DOUBLE_EQ(later.vertices[0].point.x, 20.0);
  EXPECT_DOUBLE_EQ(later.vertices[0].outTangent.y, 20.0);

  EXPECT_EQ(mask.ShapeAt(2.0).vertices[0].point.x, 10.0);  // on a key
  EXPECT_EQ(mask.ShapeAt(-7.0).vertices[0].point.x, 0.0);  // held before the first
  EXPECT_EQ(mask.ShapeAt(4.0).vertices[0].point.x, 30.0);
  EXPECT_EQ(mask.ShapeAt(99.0).vertices[0].point.x, 30.0);  // held after the last

  // The interpolated shape's segment reflects the interpolated tangents.
  const std::vector<CubicBezier> segments = Segments(mask.ShapeAt(3.0));
  ASSERT_EQ(segments.size(), 1u);
  // Point y 20 plus interpolated out tangent y 20.
  EXPECT_DOUBLE_EQ(segments[0].p1.y, 40.0);
}

TEST(StaticMask, IsTheSameAtEveryTime) {
  const Mask mask = Mask::Static(Triangle(true));
  ASSERT_EQ(mask.keys.size(), 1u);
  EXPECT_NO_THROW(mask.Validate());
  // The single key serves times before, at and after its own.
  for (double t : {-1.0, 0.0, 12.5}) {
    const MaskShape shape = mask.ShapeAt(t);
    EXPECT_TRUE(shape.closed);
    ASSERT_EQ(shape.vertices.size(), 3u);
    EXPECT_EQ(shape.vertices[2].point.y, 40.0);
  }
}

struct InvalidMaskCase {
  const char* name;
  Mask mask;
  const char* message;  // a fragment of the expected message
};

std::ostream& operator<<(std::ostream& os, const InvalidMaskCase& c) { return os << c.name; }

InvalidMaskCase Invalid(const char* name, std::vector<MaskKey> keys, const char* message) {
  return {name, Mask{std::move(keys)}, message};
}

// Each mask breaks one rule, so the message fragment shows which check refused it; the
// vertex-count case, for example, keeps both shapes open. The far cases are finite and need a
// limit of their own: 1e100 squared is 1e200 and fits a double, while 1e300 squared does not.
const InvalidMaskCase kInvalidMasks[] = {
    Invalid("NoKeys", {}, "no keyframes"),
    Invalid("OutOfOrder", {{2.0, OneVertex({0, 0}, {}, {})}, {1.0, OneVertex({0, 0}, {}, {})}},
            "ascending time"),
    Invalid("VertexCounts", {{0.0, OneVertex({0, 0}, {}, {})}, {1.0, Triangle(false)}},
            "same vertex count"),
    Invalid("Closedness",
            {{0.0, OneVertex({0, 0}, {}, {}, false)}, {1.0, OneVertex({0, 0}, {}, {}, true)}},
            "closed"),
    Invalid("NanPoint", {{0.0, OneVertex({std::nan(""), 0}, {}, {})}}, "vertex 1 has a non-finite"),
    Invalid("InfiniteTangent", {{0.0, OneVertex({0, 0}, {0, INFINITY}, {})}}, "non-finite"),
    Invalid("NanTime", {{std::nan(""), OneVertex({0, 0}, {}, {})}}, "non-finite time"),
    // So far out that the arc length would overflow.
    Invalid("FarPoint", {{0.0, OneVertex({1e300, -1e300}, {}, {})}}, "beyond 1e100 pixels"),
    Invalid("FarTangent", {{0.0, OneVertex({0, 0}, {}, {-1e101, 0})}}, "beyond 1e100 pixels"),
};

class InvalidMask : public ::testing::TestWithParam<InvalidMaskCase> {};

// Caught by hand because both the error code and the text are checked. FAIL returns from the test
// when Validate accepts the mask, and an exception of another type is not caught here and fails
// the test too.
TEST_P(InvalidMask, IsRefusedWithAClearMessage) {
  try {
    GetParam().mask.Validate();
    FAIL() << "accepted";
  } catch (const HostError& e) {
    EXPECT_EQ(e.errc(), HostErrc::kBadMask);
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InvalidMask, ::testing::ValuesIn(kInvalidMasks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaledMask, ScalesPointsAndTangents) {
  // Different factors for x and y expose swapped axes: (30, 40) becomes (15, 10). Both are powers
  // of two, so the products are exact and can be compared with equality.
  const MaskShape scaled = Scaled(Triangle(true), 0.5, 0.25);
  EXPECT_TRUE(scaled.closed);
  ASSERT_EQ(scaled.vertices.size(), 3u);
  EXPECT_EQ(scaled.vertices[2].point.x, 15.0);
  EXPECT_EQ(scaled.vertices[2].point.y, 10.0);
  EXPECT_EQ(scaled.vertices[2].inTangent.y, -1.25);
  EXPECT_EQ(scaled.vertices[2].outTangent.x, 3.0);
  EXPECT_EQ(scaled.vertices[0].inTangent.x, -0.5);
}

}  // namespace
}  // namespace render_host
