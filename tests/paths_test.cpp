// The path query and path data services on the input layer's masks.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace render_host::test {
namespace {

// A mask vertex whose tangents are offsets from its own position. With both left at zero, the
// segments between such vertices are straight lines.
MaskVertex V(double x, double y, Vec2 in = {}, Vec2 out = {}) {
  return MaskVertex{{x, y}, in, out};
}

// Arc length by composite 8-point Gauss-Legendre on many intervals: far more
// accurate than the 1e-9 asked of the host, and independent of its method.
double ReferenceLength(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
  // The rule is symmetric, so only the four positive nodes are stored and each is used on both
  // sides of the midpoint. The weights sum to 1 here and to 2 over both sides, which matches an
  // interval of length 2 half.
  static const double kX[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                               0.9602898564975363};
  static const double kW[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                               0.1012285362903763};
  // Length of the cubic's derivative at t; its integral from 0 to 1 is the arc length.
  auto speed = [&](double t) {
    const double u = 1 - t;
    const double dx =
        3 * u * u * (p1.x - p0.x) + 6 * u * t * (p2.x - p1.x) + 3 * t * t * (p3.x - p2.x);
    const double dy =
        3 * u * u * (p1.y - p0.y) + 6 * u * t * (p2.y - p1.y) + 3 * t * t * (p3.y - p2.y);
    return std::hypot(dx, dy);
  };
  const int n = 4096;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    // Each interval is mapped from [-1, 1] by its midpoint and half width, and the half width also
    // scales the sum.
    const double a = double(i) / n, b = double(i + 1) / n, mid = (a + b) / 2, half = (b - a) / 2;
    for (int k = 0; k < 4; ++k) {
      sum += half * kW[k] * (speed(mid - half * kX[k]) + speed(mid + half * kX[k]));
    }
  }
  return sum;
}

// Gives each test its own instance and the two path suites, with helpers that pair each
// preparation with its cleanup. Paths from Checkout are the test's to check in.
class PathServices : public ::testing::Test {
 protected:
  // Must stay the first member: the suites and `ref` below are initialised from it, in declaration
  // order.
  std::unique_ptr<EffectInstance> fx = Fixture();
  const PF_PathQuerySuite1* query = SuiteOf<PF_PathQuerySuite1>(*fx, kPFPathQuerySuite);
  const PF_PathDataSuite1* data = SuiteOf<PF_PathDataSuite1>(*fx, kPFPathDataSuite);
  PF_ProgPtr ref = fx->inData().effect_ref;

  // Checks out mask `id` at `time / scale` seconds, by default at 0. The caller must return the
  // path with PF_CheckinPath under the same id.
  PF_PathOutlinePtr Checkout(PF_PathID id, int32_t time = 0, uint32_t scale = 24) {
    PF_PathOutlinePtr path = nullptr;
    EXPECT_EQ(query->PF_CheckoutPath(ref, id, time, 1, scale, &path), PF_Err_NONE);
    return path;
  }
  // Arc length of one segment through the full prepare, read and clean-up sequence, so no
  // preparation is left behind. The starting value -1 can never be a length and shows up a call
  // that succeeds without writing.
  double Length(PF_PathOutlinePtr path, int32_t seg) {
    PF_PathSegPrepPtr prep = nullptr;
    EXPECT_EQ(data->PF_PathPrepareSegLength(ref, path, seg, 100, &prep), PF_Err_NONE);
    double len = -1;
    EXPECT_EQ(data->PF_PathGetSegLength(ref, path, seg, &prep, &len), PF_Err_NONE);
    EXPECT_EQ(data->PF_PathCleanupSegLength(ref, path, seg, &prep), PF_Err_NONE);
    return len;
  }
  // Point at arc length `s` from the start of segment `seg`. PF_PathEvalSegLength takes the
  // preparation before the segment number, the reverse of the other calls. The starting point lies
  // far outside the masks used here, so an unwritten result fails the comparisons.
  Vec2 Eval(PF_PathOutlinePtr path, int32_t seg, double s) {
    PF_PathSegPrepPtr prep = nullptr;
    EXPECT_EQ(data->PF_PathPrepareSegLength(ref, path, seg, 100, &prep), PF_Err_NONE);
    Vec2 p{-1e9, -1e9};
    EXPECT_EQ(data->PF_PathEvalSegLength(ref, path, &prep, seg, s, &p.x, &p.y), PF_Err_NONE);
    EXPECT_EQ(data->PF_PathCleanupSegLength(ref, path, seg, &prep), PF_Err_NONE);
    return p;
  }
  // Confirms that paths and preparations are both given back; call it only after the last
  // check-in.
  void ExpectNothingOutstanding() {
    EXPECT_EQ(fx->accounting().outstanding().pathCheckouts, 0);
    EXPECT_EQ(fx->accounting().outstanding().pathPreparations, 0);
  }
};

TEST_F(PathServices, StraightSegment) {
  fx->AddMask(Mask::Static(MaskShape{{V(10, 20), V(110, 20)}, false}));
  int32_t n = 0;
  ASSERT_EQ(query->PF_NumPaths(ref, &n), PF_Err_NONE);
  EXPECT_EQ(n, 1);
  PF_PathOutlinePtr path = Checkout(1);
  int32_t segs = 0;
  ASSERT_EQ(data->PF_PathNumSegments(ref, path, &segs), PF_Err_NONE);
  EXPECT_EQ(segs, 1);
  PF_Boolean open = 0;
  ASSERT_EQ(data->PF_PathIsOpen(ref, path, &open), PF_Err_NONE);
  EXPECT_EQ(open, 1);
  // The tolerance is relative, 1e-9 of the length, as in the curve tests below.
  EXPECT_NEAR(Length(path, 0), 100.0, 1e-9 * 100);
  // 25 units along a line starting at x = 10 is x = 35.
  const Vec2 quarter = Eval(path, 0, 25.0);
  EXPECT_NEAR(quarter.x, 35.0, 1e-6);
  EXPECT_NEAR(quarter.y, 20.0, 1e-6);
  // Lengths outside the segment clamp to its ends.
  const Vec2 past = Eval(path, 0, 101.0), before = Eval(path, 0, -3.0);
  EXPECT_NEAR(past.x, 110.0, 1e-6);
  EXPECT_NEAR(before.x, 10.0, 1e-6);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
  ExpectNothingOutstanding();
}

TEST_F(PathServices, CubicQuarterCircleAndSCurve) {
  // The usual control distance for drawing a quarter circle with one cubic, here for radius 100.
  const double k = 0.5522847498307936 * 100;
  fx->AddMask(Mask::Static(MaskShape{{V(100, 0, {}, {0, k}), V(0, 100, {k, 0}, {})}, false}));
  fx->AddMask(Mask::Static(MaskShape{{V(0, 0, {}, {50, 0}), V(100, 100, {-50, 0}, {})}, false}));
  // The control points are each vertex plus its tangent: (0, 100) with the in tangent (k, 0) gives
  // (k, 100).
  const double quarter = ReferenceLength({100, 0}, {100, k}, {k, 100}, {0, 100});
  const double s = ReferenceLength({0, 0}, {50, 0}, {50, 100}, {100, 100});
  // Checks the reference itself rather than the host, against a quarter of the circumference,
  // about 157.08.
  EXPECT_NEAR(quarter, M_PI * 50, 0.03);  // the cubic is close to the true arc

  PF_PathOutlinePtr arc = Checkout(1);
  EXPECT_NEAR(Length(arc, 0), quarter, 1e-9 * quarter);
  const Vec2 mid = Eval(arc, 0, quarter / 2);  // symmetric about y = x
  EXPECT_NEAR(mid.x, mid.y, 1e-6);
  // A length past the end clamps to the last vertex on curves too.
  const Vec2 end = Eval(arc, 0, quarter + 10);
  EXPECT_NEAR(end.x, 0.0, 1e-6);
  EXPECT_NEAR(end.y, 100.0, 1e-6);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, arc), PF_Err_NONE);

  PF_PathOutlinePtr curve = Checkout(2);
  EXPECT_NEAR(Length(curve, 0), s, 1e-9 * s);
  const Vec2 centre = Eval(curve, 0, s / 2);  // point-symmetric about (50, 50)
  EXPECT_NEAR(centre.x, 50.0, 1e-6);
  EXPECT_NEAR(centre.y, 50.0, 1e-6);
  EXPECT_EQ(query->PF_CheckinPath(ref, 2, false, curve), PF_Err_NONE);
  ExpectNothingOutstanding();
}

TEST_F(PathServices, ClosedMaskHasItsClosingSegment) {
  // Three vertices make three segments when closed: the last runs from (30, 40) back to (0, 0),
  // with length 50 by the 3-4-5 triangle.
  fx->AddMask(Mask::Static(MaskShape{{V(0, 0), V(30, 0), V(30, 40)}, true}));
  PF_PathOutlinePtr path = Checkout(1);
  int32_t segs = 0;
  ASSERT_EQ(data->PF_PathNumSegments(ref, path, &segs), PF_Err_NONE);
  EXPECT_EQ(segs, 3);
  // Starts at the wrong answer, so that the host has to write 0 for the check to pass.
  PF_Boolean open = 1;
  ASSERT_EQ(data->PF_PathIsOpen(ref, path, &open), PF_Err_NONE);
  EXPECT_EQ(open, 0);
  EXPECT_NEAR(Length(path, 2), 50.0, 1e-7);
  const Vec2 half = Eval(path, 2, 25.0);
  EXPECT_NEAR(half.x, 15.0, 1e-6);
  EXPECT_NEAR(half.y, 20.0, 1e-6);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
}

TEST_F(PathServices, AnimatedMaskIsInterpolatedAtTheCheckoutTime) {
  Mask mask;
  // Key times are in seconds while checkouts give time over scale. At 24/24 the shape is halfway
  // between the keys, so 100 and 200 blend to 150; at 12/24 it is a quarter of the way, 125.
  mask.keys.push_back(MaskKey{0.0, MaskShape{{V(0, 0), V(100, 0)}, false}});
  mask.keys.push_back(MaskKey{2.0, MaskShape{{V(0, 0), V(200, 0)}, false}});
  fx->AddMask(mask);
  const struct {
    // The last two cases lie at -1 and 4 seconds, outside the keys, where the nearest key's shape
    // holds instead of being extrapolated.
    int32_t time;
    double length;
  } cases[] = {{24, 150.0}, {12, 125.0}, {-24, 100.0}, {96, 200.0}};
  for (const auto& c : cases) {
    PF_PathOutlinePtr path = Checkout(1, c.time, 24);
    EXPECT_NEAR(Length(path, 0), c.length, 1e-7) << c.time;
    EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
  }
}

TEST_F(PathServices, ScaledByTheDownsampleFactors) {
  fx->AddMask(Mask::Static(MaskShape{{V(0, 0), V(100, 40)}, false}));
  fx->SetDownsample({1, 2}, {1, 4});
  ASSERT_EQ(fx->Command(2, nullptr), PF_Err_NONE);  // a command brings the factors in
  PF_PathOutlinePtr path = Checkout(1);
  // The path is scaled per axis before it is measured: (100, 40) becomes (50, 10), about 50.99
  // long. No single factor applied to the full length would give this in general.
  EXPECT_NEAR(Length(path, 0), std::hypot(50.0, 10.0), 1e-7);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
}

TEST_F(PathServices, UnknownIdsSegmentsAndPreparationsAreErrors) {
  // Three vertices left open make two segments, so 0 and 1 are the valid numbers and 2 is the
  // first one refused below.
  fx->AddMask(Mask::Static(MaskShape{{V(0, 0), V(10, 0), V(10, 10)}, false}));
  PF_PathOutlinePtr path = nullptr;
  EXPECT_EQ(query->PF_CheckoutPath(ref, 0, 0, 1, 24, &path), PF_Err_INVALID_INDEX);
  EXPECT_EQ(query->PF_CheckoutPath(ref, 2, 0, 1, 24, &path), PF_Err_INVALID_INDEX);
  EXPECT_EQ(path, nullptr);
  // An address that no checkout returned. The host has to recognise handles without following
  // them, since reading through this one could crash.
  auto* bogus = reinterpret_cast<PF_PathOutlinePtr>(uintptr_t{0x1000});
  int32_t segs = 0;
  EXPECT_EQ(data->PF_PathNumSegments(ref, bogus, &segs), PF_Err_INVALID_INDEX);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, bogus), PF_Err_INVALID_INDEX);

  path = Checkout(1);
  PF_PathSegPrepPtr prep = nullptr;
  EXPECT_EQ(data->PF_PathPrepareSegLength(ref, path, 2, 100, &prep), PF_Err_INVALID_INDEX);
  EXPECT_EQ(data->PF_PathPrepareSegLength(ref, path, -1, 100, &prep), PF_Err_INVALID_INDEX);
  auto* fake = reinterpret_cast<PF_PathSegPrepPtr>(uintptr_t{0x2000});
  double len = 0, x = 0, y = 0;
  EXPECT_EQ(data->PF_PathGetSegLength(ref, path, 0, &fake, &len), PF_Err_INVALID_INDEX);
  EXPECT_EQ(data->PF_PathGetSegLength(ref, path, 0, nullptr, &len), PF_Err_INVALID_INDEX);
  ASSERT_EQ(data->PF_PathPrepareSegLength(ref, path, 0, 100, &prep), PF_Err_NONE);
  EXPECT_EQ(fx->accounting().outstanding().pathPreparations, 1);
  // A preparation answers only for its own segment.
  EXPECT_EQ(data->PF_PathEvalSegLength(ref, path, &prep, 1, 1.0, &x, &y), PF_Err_INVALID_INDEX);
  // NaN cannot be clamped to either end as other lengths are, so it is an error of its own kind
  // rather than a bad index.
  EXPECT_EQ(data->PF_PathEvalSegLength(ref, path, &prep, 0, NAN, &x, &y),
            PF_Err_BAD_CALLBACK_PARAM);
  // Clean-up receives the address of the handle and can change it, so a copy is kept to present
  // the old value a second time.
  PF_PathSegPrepPtr copy = prep;
  EXPECT_EQ(data->PF_PathCleanupSegLength(ref, path, 0, &prep), PF_Err_NONE);
  EXPECT_EQ(data->PF_PathCleanupSegLength(ref, path, 0, &copy), PF_Err_INVALID_INDEX);
  // A refused check-in must leave the path checked out; the correct call on the next line still
  // has to succeed.
  EXPECT_EQ(query->PF_CheckinPath(ref, 2, false, path), PF_Err_INVALID_INDEX);  // wrong id
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
  EXPECT_EQ(data->PF_PathNumSegments(ref, path, &segs), PF_Err_INVALID_INDEX);  // stale
  ExpectNothingOutstanding();
}

// Records are reused from one preparation to the next and paths are made
// afresh at each checkout, yet a handle that was cleaned up or checked in
// stays refused: the next one is a different handle.
TEST_F(PathServices, StaleHandlesAreRefusedAfterReuse) {
  fx->AddMask(Mask::Static(MaskShape{{V(0, 0), V(10, 0), V(10, 10)}, false}));
  PF_PathOutlinePtr path = Checkout(1);
  PF_PathSegPrepPtr first = nullptr;
  ASSERT_EQ(data->PF_PathPrepareSegLength(ref, path, 0, 100, &first), PF_Err_NONE);
  PF_PathSegPrepPtr stale = first;
  ASSERT_EQ(data->PF_PathCleanupSegLength(ref, path, 0, &first), PF_Err_NONE);
  PF_PathSegPrepPtr second = nullptr;
  ASSERT_EQ(data->PF_PathPrepareSegLength(ref, path, 0, 100, &second), PF_Err_NONE);
  // If the handles were equal, the stale one would pass for the new preparation and the refusals
  // below could not hold.
  EXPECT_NE(second, stale);
  double len = 0, x = 0, y = 0;
  EXPECT_EQ(data->PF_PathGetSegLength(ref, path, 0, &stale, &len), PF_Err_INVALID_INDEX);
  EXPECT_EQ(data->PF_PathEvalSegLength(ref, path, &stale, 0, 1.0, &x, &y), PF_Err_INVALID_INDEX);
  EXPECT_EQ(data->PF_PathCleanupSegLength(ref, path, 0, &stale), PF_Err_INVALID_INDEX);
  // The refused calls on the stale handle must not have disturbed the live preparation, which
  // still answers with its length.
  EXPECT_EQ(data->PF_PathGetSegLength(ref, path, 0, &second, &len), PF_Err_NONE);
  EXPECT_DOUBLE_EQ(len, 10.0);
  ASSERT_EQ(data->PF_PathCleanupSegLength(ref, path, 0, &second), PF_Err_NONE);

  ASSERT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
  PF_PathOutlinePtr again = Checkout(1);
  // The old handle is compared and passed in only as a value; a repeated address would make it
  // valid again.
  EXPECT_NE(again, path);
  int32_t segs = 0;
  EXPECT_EQ(data->PF_PathNumSegments(ref, path, &segs), PF_Err_INVALID_INDEX);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_INVALID_INDEX);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, again), PF_Err_NONE);
}

// A cancelled render's path walk stops at its next sample: preparing a
// segment answers PF_Interrupt_CANCEL, and nothing is left outstanding.
TEST_F(PathServices, CancelledRenderRefusesPreparations) {
  fx->AddMask(Mask::Static(MaskShape{{V(0, 0), V(10, 0)}, false}));
  // Checked out before the cancel, so that the preparation is the only call that meets it.
  PF_PathOutlinePtr path = Checkout(1);
  fx->Cancel();
  PF_PathSegPrepPtr prep = nullptr;
  EXPECT_EQ(data->PF_PathPrepareSegLength(ref, path, 0, 100, &prep), PF_Interrupt_CANCEL);
  // A refused preparation hands out no handle, so there is nothing to clean up.
  EXPECT_EQ(prep, nullptr);
  // Needed before Length, whose own preparation would otherwise be refused too. The path itself
  // survives the cancel and can still be measured and checked in.
  fx->ClearCancel();
  EXPECT_EQ(Length(path, 0), 10.0);
  EXPECT_EQ(query->PF_CheckinPath(ref, 1, false, path), PF_Err_NONE);
  ExpectNothingOutstanding();
}

}  // namespace
}  // namespace render_host::test
