// Arc length of a cubic Bezier segment and the point at a length.
//
// Arc length is the integral of |B'(t)| over [0, 1], taken by adaptive
// 16-point Gauss-Legendre quadrature: an interval is split in halves until
// the halves' sum agrees with the whole to 1e-12 of the segment's scale
// (prorated by the interval's width), which resolves cusps, where |B'| has a
// kink, by local refinement. Evaluation at a length solves for t by Newton
// steps bracketed by bisection, measuring partial lengths with the same rule
// inside an accepted interval: the whole segment when its one-interval rule
// already agrees with the length, else the accepted interval that holds the
// length, found by halving over their running ends. Nothing is cached
// between calls but the measure the caller keeps, so every function here may
// run on any thread.
#include "render_host/bezier.h"

#include <algorithm>
#include <cmath>

// The clones are chosen by a resolver that runs while the program is being
// loaded, before ThreadSanitizer's runtime is ready to see its instrumented
// code: under that sanitizer the one default version is built.
#if defined(__SANITIZE_THREAD__)
#define FX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FX_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && !defined(FX_THREAD_SANITIZER)
#define FX_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define FX_AVX2_CLONES
#endif

namespace render_host {
namespace {

// 16-point Gauss-Legendre on [-1, 1]: the positive nodes and their weights;
// the rule is symmetric.
constexpr int kGlPairs = 8;
constexpr double kGlNodes[kGlPairs] = {0.0950125098376374401853193, 0.2816035507792589132304605,
                                       0.4580167776572273863424194, 0.6178762444026437484466718,
                                       0.7554044083550030338951012, 0.8656312023878317438804679,
                                       0.9445750230732325760779884, 0.9894009349916499325961542};
constexpr double kGlWeights[kGlPairs] = {0.1894506104550684962853967, 0.1826034150449235888667637,
                                         0.1691565193950025381893121, 0.1495959888165767320815017,
                                         0.1246289712555338720524763, 0.0951585116824927848099251,
                                         0.0622535239386478928628438, 0.0271524594117540948517806};

constexpr double kRelTolerance = 1e-12;
// Intervals of width 2^-40 are far below any meaningful resolution of t.
constexpr int kMaxDepth = 40;
// Newton stops once the length is met to this many pixels (position error is
// the same, since |dB/ds| = 1).
constexpr double kLengthTolerance = 1e-10;
constexpr int kMaxSolveSteps = 100;

double Distance(Vec2 a, Vec2 b) noexcept { return std::hypot(b.x - a.x, b.y - a.y); }

// |B'(t)| as the norm of a vector quadratic a t^2 + b t + c.
struct Speed {
  double ax, ay, bx, by, cx, cy;

  explicit Speed(const CubicBezier& s) noexcept {
    const double d0x = s.p1.x - s.p0.x, d0y = s.p1.y - s.p0.y;
    const double d1x = s.p2.x - s.p1.x, d1y = s.p2.y - s.p1.y;
    const double d2x = s.p3.x - s.p2.x, d2y = s.p3.y - s.p2.y;
    ax = 3.0 * (d0x - 2.0 * d1x + d2x);
    ay = 3.0 * (d0y - 2.0 * d1y + d2y);
    bx = 6.0 * (d1x - d0x);
    by = 6.0 * (d1y - d0y);
    cx = 3.0 * d0x;
    cy = 3.0 * d0y;
  }

  double operator()(double t) const noexcept {
    const double x = (ax * t + bx) * t + cx;
    const double y = (ay * t + by) * t + cy;
    return std::sqrt(x * x + y * y);
  }

  // 16-point Gauss-Legendre over [a, b], the nodes taken in symmetric pairs.
  double Integral(double a, double b) const noexcept {
    const double half = 0.5 * (b - a);
    const double mid = 0.5 * (a + b);
    double sum = 0.0;
    for (int k = 0; k < kGlPairs; ++k) {
      const double dx = half * kGlNodes[k];
      sum += kGlWeights[k] * ((*this)(mid - dx) + (*this)(mid + dx));
    }
    return sum * half;
  }
};

// Visits the accepted intervals of the adaptive quadrature in ascending t,
// calling visit(a, b, length) for each; a visit returning true stops the walk.
template <class Visit>
bool Walk(const Speed& speed, double a, double b, double whole, double tolerance, int depth,
          Visit& visit) {
  const double mid = 0.5 * (a + b);
  const double left = speed.Integral(a, mid);
  const double right = speed.Integral(mid, b);
  const double error = std::fabs(left + right - whole);
  if (depth >= kMaxDepth || error <= tolerance * (b - a) || mid <= a || mid >= b) {
    return visit(a, mid, left) || visit(mid, b, right);
  }
  return Walk(speed, a, mid, left, tolerance, depth + 1, visit) ||
         Walk(speed, mid, b, right, tolerance, depth + 1, visit);
}

// Sum of control polygon legs: an upper bound of the arc length and, for a
// cubic, within a fixed factor of it, so a fair scale for the tolerance.
double PolygonLength(const CubicBezier& s) noexcept {
  return Distance(s.p0, s.p1) + Distance(s.p1, s.p2) + Distance(s.p2, s.p3);
}

// Whether a segment of this polygon length can be measured: |B'| is at
// most 27 times the scale per axis, so below 1e150 its square stays finite,
// and above 1e-150 it stays a normal number. Longer segments (coordinates
// far beyond any layer) would make the quadrature's error NaN, and shorter
// ones (points within 1e-150 pixels of each other) would lose the precision
// of their squares to underflow: either way the walk would split to its
// full depth, 2^40 times. Like non-finite ones they measure 0, which for the
// short ones is their length to far better than any pixel.
bool Measurable(double scale) noexcept { return scale > 1e-150 && scale < 1e150; }

template <class Visit>
void WalkSegment(const CubicBezier& segment, Visit& visit) {
  const double scale = PolygonLength(segment);
  if (!Measurable(scale)) return;  // all points coincide, or too far out
  const Speed speed(segment);
  Walk(speed, 0.0, 1.0, speed.Integral(0.0, 1.0), kRelTolerance * scale, 0, visit);
}

// Bounds |B''(t)| over the segment: B'' is 6 times the linear blend of the
// two second differences of the control points.
double CurvatureBound(const CubicBezier& s) noexcept {
  const double d0 = std::hypot(s.p2.x - 2.0 * s.p1.x + s.p0.x, s.p2.y - 2.0 * s.p1.y + s.p0.y);
  const double d1 = std::hypot(s.p3.x - 2.0 * s.p2.x + s.p1.x, s.p3.y - 2.0 * s.p2.y + s.p1.y);
  return 6.0 * std::max(d0, d1);
}

// The t in [a, b] where the length from a reaches `target`, starting from
// `t`; Newton steps, bisecting whenever a step leaves the bracket or the
// speed vanishes (a cusp). A Newton step from t lands within
// bound * dt^2 / 2 of the target length (Taylor, with |d speed / dt| <=
// |B''| <= bound), so once that is negligible the step is taken without
// measuring again.
//
// Most of a path walk's time is spent here, in the square roots of the
// quadrature: where the processor has AVX2 a clone takes four at a time
// (each one rounded as alone, so the results are the same bits).
FX_AVX2_CLONES double SolveInInterval(const Speed& speed, double a, double b, double target,
                                      double t, double bound) {
  double lo = a, hi = b;
  for (int step = 0; step < kMaxSolveSteps; ++step) {
    const double f = speed.Integral(a, t) - target;
    if (std::fabs(f) <= kLengthTolerance) break;
    if (f > 0.0) {
      hi = t;
    } else {
      lo = t;
    }
    const double v = speed(t);
    const double dt = v > 0.0 ? -f / v : 0.0;
    const double newton = t + dt;
    if (v > 0.0 && newton > lo && newton < hi) {
      t = newton;
      if (0.5 * bound * dt * dt <= kLengthTolerance) break;
      continue;
    }
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;  // the bracket cannot shrink further
    t = mid;
  }
  return t;
}

}  // namespace

Vec2 CubicBezier::PointAt(double t) const noexcept {
  // Bernstein form: exactly p0 at t = 0 and exactly p3 at t = 1.
  const double mt = 1.0 - t;
  const double b0 = mt * mt * mt;
  const double b1 = 3.0 * mt * mt * t;
  const double b2 = 3.0 * mt * t * t;
  const double b3 = t * t * t;
  return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
          b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

SegmentMeasure Measure(const CubicBezier& segment) {
  SegmentMeasure m;
  auto keep = [&m](double a, double b, double length) {
    m.length += length;  // the running sum, in ascending t
    m.intervals.push_back({a, b, length, m.length});
    return false;
  };
  WalkSegment(segment, keep);
  if (m.intervals.empty()) return m;  // not measurable: length 0
  const Speed speed(segment);
  m.whole = speed.Integral(0.0, 1.0);
  m.tolerance = kRelTolerance * PolygonLength(segment);
  m.bound = CurvatureBound(segment);
  return m;
}

double ArcLength(const CubicBezier& segment) { return Measure(segment).length; }

// A segment that is not measurable has length 0 and ends at the first tests.
Vec2 PointAtLength(const CubicBezier& segment, double s, const SegmentMeasure& m) {
  if (!(s > 0.0)) return segment.p0;  // also NaN
  if (s >= m.length) return segment.p3;
  const Speed speed(segment);
  double t = 1.0;
  if (std::fabs(m.whole - m.length) <= m.tolerance) {
    // The one-interval rule agrees with the length, as it does when the
    // quadrature accepted [0, 1] at its first level: the rule is then
    // accurate on every [0, t] and the intervals need not be searched.
    t = SolveInInterval(speed, 0.0, 1.0, s, s / m.length, m.bound);
  } else {
    // The first interval whose end reaches s; the ends ascend (they are
    // the running sum of the lengths), so it is found by halving. None: s
    // lies a rounding past the last end, which is the end point.
    const auto in = std::lower_bound(
        m.intervals.begin(), m.intervals.end(), s,
        [](const SegmentMeasure::Interval& i, double length) { return i.end < length; });
    if (in != m.intervals.end()) {
      const double walked = in == m.intervals.begin() ? 0.0 : (in - 1)->end;
      const double guess =
          in->length > 0.0 ? in->a + (in->b - in->a) * ((s - walked) / in->length) : in->a;
      t = SolveInInterval(speed, in->a, in->b, s - walked, guess, m.bound);
    }
  }
  return t >= 1.0 ? segment.p3 : segment.PointAt(t);
}

Vec2 PointAtLength(const CubicBezier& segment, double s) {
  return PointAtLength(segment, s, Measure(segment));
}

}  // namespace render_host
