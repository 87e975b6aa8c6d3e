// SVG path data: commands, implicit repeats, number syntax, arcs and
// errors with their positions.
#include "core/path_data.h"
#include "render_host/host_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/parse_error.h"

namespace core {
namespace {

struct Seg {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

struct Shape {
  bool closed;
  size_t vertices;
  std::vector<Seg> segments;  // for a one-vertex (closed) shape: {x, y, ...} of the point
};

struct PathCase {
  const char* d;
  std::vector<Shape> shapes;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.d << '"'; }

class PathDataCases : public testing::TestWithParam<PathCase> {};

TEST_P(PathDataCases, GivesTheExpectedSegments) {
  const PathCase& c = GetParam();
  const std::vector<render_host::MaskShape> shapes = ParseSvgPathData(c.d);
  ASSERT_EQ(shapes.size(), c.shapes.size());
  for (size_t s = 0; s < shapes.size(); ++s) {
    SCOPED_TRACE("shape " + std::to_string(s));
    EXPECT_EQ(shapes[s].closed, c.shapes[s].closed);
    ASSERT_EQ(shapes[s].vertices.size(), c.shapes[s].vertices);
    if (c.shapes[s].vertices == 1) {
      EXPECT_DOUBLE_EQ(shapes[s].vertices[0].point.x, c.shapes[s].segments[0].x0);
      EXPECT_DOUBLE_EQ(shapes[s].vertices[0].point.y, c.shapes[s].segments[0].y0);
      continue;
    }
    const std::vector<render_host::CubicBezier> segs = render_host::Segments(shapes[s]);
    ASSERT_EQ(segs.size(), c.shapes[s].segments.size());
    for (size_t i = 0; i < segs.size(); ++i) {
      SCOPED_TRACE("segment " + std::to_string(i));
      const Seg& e = c.shapes[s].segments[i];
      const render_host::CubicBezier& g = segs[i];
      constexpr double kTol = 1e-12;
      EXPECT_NEAR(g.p0.x, e.x0, kTol);
      EXPECT_NEAR(g.p0.y, e.y0, kTol);
      EXPECT_NEAR(g.p1.x, e.x1, kTol);
      EXPECT_NEAR(g.p1.y, e.y1, kTol);
      EXPECT_NEAR(g.p2.x, e.x2, kTol);
      EXPECT_NEAR(g.p2.y, e.y2, kTol);
      EXPECT_NEAR(g.p3.x, e.x3, kTol);
      EXPECT_NEAR(g.p3.y, e.y3, kTol);
    }
  }
}

constexpr double k1 = 1.0 / 3.0, k2 = 2.0 / 3.0;

INSTANTIATE_TEST_SUITE_P(
    Commands, PathDataCases,
    testing::Values(
        // Cubics, absolute and relative.
        PathCase{"M 10 20 C 30 5 50 40 60 20", {{false, 2, {{10, 20, 30, 5, 50, 40, 60, 20}}}}},
        PathCase{"m 10 20 c 20 -15 40 20 50 0", {{false, 2, {{10, 20, 30, 5, 50, 40, 60, 20}}}}},
        // Lines are cubics with controls at a third and two thirds.
        PathCase{"M 0 0 L 30 0", {{false, 2, {{0, 0, 10, 0, 20, 0, 30, 0}}}}},
        PathCase{"M 3 3 l 30 -3", {{false, 2, {{3, 3, 13, 2, 23, 1, 33, 0}}}}},
        // H and V; returning to the start without Z stays open.
        PathCase{"M 0 0 H 30 V 30 h -30 v -30",
                 {{false,
                   5,
                   {{0, 0, 10, 0, 20, 0, 30, 0},
                    {30, 0, 30, 10, 30, 20, 30, 30},
                    {30, 30, 20, 30, 10, 30, 0, 30},
                    {0, 30, 0, 20, 0, 10, 0, 0}}}}},
        // Z onto the first vertex merges it, keeping the incoming tangent.
        PathCase{"M 0 0 L 30 0 L 30 30 L 0 0 Z",
                 {{true,
                   3,
                   {{0, 0, 10, 0, 20, 0, 30, 0},
                    {30, 0, 30, 10, 30, 20, 30, 30},
                    {30, 30, 20, 20, 10, 10, 0, 0}}}}},
        PathCase{"M 0 0 C 0 -10 30 -10 30 0 C 30 10 0 10 0 0 z",
                 {{true, 2, {{0, 0, 0, -10, 30, -10, 30, 0}, {30, 0, 30, 10, 0, 10, 0, 0}}}}},
        // Z elsewhere closes with a straight line.
        PathCase{"M 0 0 L 30 0 L 30 30 Z",
                 {{true,
                   3,
                   {{0, 0, 10, 0, 20, 0, 30, 0},
                    {30, 0, 30, 10, 30, 20, 30, 30},
                    {30, 30, 20, 20, 10, 10, 0, 0}}}}},
        // S reflects the previous cubic's second control, or starts at the
        // current point after another command.
        PathCase{"M 0 0 C 10 10 20 10 30 0 S 50 -10 60 0",
                 {{false, 3, {{0, 0, 10, 10, 20, 10, 30, 0}, {30, 0, 40, -10, 50, -10, 60, 0}}}}},
        PathCase{"M 0 0 C 10 10 20 10 30 0 s 20 -10 30 0",
                 {{false, 3, {{0, 0, 10, 10, 20, 10, 30, 0}, {30, 0, 40, -10, 50, -10, 60, 0}}}}},
        PathCase{"M 0 0 L 30 0 S 50 10 60 0",
                 {{false, 3, {{0, 0, 10, 0, 20, 0, 30, 0}, {30, 0, 30, 0, 50, 10, 60, 0}}}}},
        // Quadratics become their exact cubics; T reflects the control.
        PathCase{"M 0 0 Q 30 30 60 0", {{false, 2, {{0, 0, 20, 20, 40, 20, 60, 0}}}}},
        PathCase{"m 0 0 q 30 30 60 0 t 60 0",
                 {{false, 3, {{0, 0, 20, 20, 40, 20, 60, 0}, {60, 0, 80, -20, 100, -20, 120, 0}}}}},
        PathCase{"M 0 0 Q 30 30 60 0 T 120 0",
                 {{false, 3, {{0, 0, 20, 20, 40, 20, 60, 0}, {60, 0, 80, -20, 100, -20, 120, 0}}}}},
        PathCase{"M 0 0 T 30 0", {{false, 2, {{0, 0, 0, 0, 10, 0, 30, 0}}}}},
        // Implicit repeats: a moveto's further pairs are linetos.
        PathCase{"M 0 0 10 0 20 0",
                 {{false,
                   3,
                   {{0, 0, k1 * 10, 0, k2 * 10, 0, 10, 0},
                    {10, 0, 10 + k1 * 10, 0, 10 + k2 * 10, 0, 20, 0}}}}},
        PathCase{"m 0 0 10 0 10 0",
                 {{false,
                   3,
                   {{0, 0, k1 * 10, 0, k2 * 10, 0, 10, 0},
                    {10, 0, 10 + k1 * 10, 0, 10 + k2 * 10, 0, 20, 0}}}}},
        PathCase{"M0 0C1 1 2 1 3 0 4-1 5-1 6 0",
                 {{false, 3, {{0, 0, 1, 1, 2, 1, 3, 0}, {3, 0, 4, -1, 5, -1, 6, 0}}}}},
        PathCase{"M0,0 l3,0,0,3",
                 {{false, 3, {{0, 0, 1, 0, 2, 0, 3, 0}, {3, 0, 3, 1, 3, 2, 3, 3}}}}},
        // Number syntax: "1.5.5" is 1.5 then .5; signs separate; exponents.
        PathCase{
            "M1.5.5L-1.5-2.5",
            {{false,
              2,
              {{1.5, 0.5, 1.5 - k1 * 3, 0.5 - k1 * 3, 1.5 - k2 * 3, 0.5 - k2 * 3, -1.5, -2.5}}}}},
        PathCase{"M1e1,2E-1Z", {{true, 1, {{10, 0.2}}}}},
        PathCase{"M+1 +.5z", {{true, 1, {{1, 0.5}}}}},
        PathCase{"M 1e2.5 Z", {{true, 1, {{100, 0.5}}}}},
        PathCase{"M\t1\n2\r\fZ", {{true, 1, {{1, 2}}}}},
        PathCase{"M 1e-400 3 Z", {{true, 1, {{0, 3}}}}},
        // A lone moveto draws nothing, so it is no shape (the SVG idiom of a
        // circle, "M cx cy m -r 0 a ...", gives only the circle); a new
        // subpath after Z starts at the closed one's start, and a relative
        // moveto after Z is relative to it.
        PathCase{"M 5 5", {}},
        PathCase{"M 1 1 M 2 2 L 5 2", {{false, 2, {{2, 2, 3, 2, 4, 2, 5, 2}}}}},
        PathCase{"M 2 2 m 1 0 l 2 0 M 9 9",
                 {{false, 2, {{3, 2, 3 + k1 * 2, 2, 3 + k2 * 2, 2, 5, 2}}}}},
        PathCase{"M 0 0 L 30 0 Z L 0 30",
                 {{true, 2, {{0, 0, 10, 0, 20, 0, 30, 0}, {30, 0, 20, 0, 10, 0, 0, 0}}},
                  {false, 2, {{0, 0, 0, 10, 0, 20, 0, 30}}}}},
        PathCase{"M 10 10 l 30 0 z m 5 5 l 3 0",
                 {{true, 2, {{10, 10, 20, 10, 30, 10, 40, 10}, {40, 10, 30, 10, 20, 10, 10, 10}}},
                  {false, 2, {{15, 15, 16, 15, 17, 15, 18, 15}}}}},
        PathCase{"M 0 0 L 3 0 Z Z",
                 {{true, 2, {{0, 0, 1, 0, 2, 0, 3, 0}, {3, 0, 2, 0, 1, 0, 0, 0}}}}},
        // Arcs with a zero radius are lines; an arc to its own start is none.
        PathCase{"M 0 0 A 0 10 0 0 1 30 0", {{false, 2, {{0, 0, 10, 0, 20, 0, 30, 0}}}}},
        PathCase{"M 0 0 A 10 10 0 0 1 0 0", {}},
        // Nothing at all.
        PathCase{"", {}}, PathCase{" \n\t", {}}));

// Arcs: every point of every piece on the ellipse within 1e-3 of its
// radius, pieces of at most 90 degrees, the end exactly on the endpoint and
// the arc on the side that the flags choose.
struct ArcCase {
  const char* d;
  double cx, cy, rx, ry, degrees;  // the ellipse
  size_t pieces;
  double midX, midY;  // a point the arc passes through (a piece's end)
  size_t midPiece;    // after which piece
  double endX, endY;
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << '"' << c.d << '"'; }

class ArcCases : public testing::TestWithParam<ArcCase> {};

TEST_P(ArcCases, LieOnTheEllipse) {
  const ArcCase& c = GetParam();
  const std::vector<render_host::MaskShape> shapes = ParseSvgPathData(c.d);
  ASSERT_EQ(shapes.size(), 1u);
  const std::vector<render_host::CubicBezier> segs = render_host::Segments(shapes[0]);
  ASSERT_EQ(segs.size(), c.pieces);
  const double phi = c.degrees * std::numbers::pi / 180.0;
  auto onEllipse = [&](render_host::Vec2 p) {
    // In the ellipse's frame, scaled to the unit circle: the distance from
    // the centre is 1.
    const double dx = p.x - c.cx, dy = p.y - c.cy;
    const double u = (std::cos(phi) * dx + std::sin(phi) * dy) / c.rx;
    const double v = (-std::sin(phi) * dx + std::cos(phi) * dy) / c.ry;
    return std::hypot(u, v);
  };
  for (size_t i = 0; i < segs.size(); ++i) {
    for (double t = 0.0; t <= 1.0; t += 0.125) {
      EXPECT_NEAR(onEllipse(segs[i].PointAt(t)), 1.0, 1e-3) << "piece " << i << " t " << t;
    }
    // At most a quarter turn: the chord of a quarter of a circle.
    const double chord = std::hypot(segs[i].p3.x - segs[i].p0.x, segs[i].p3.y - segs[i].p0.y);
    EXPECT_LE(chord, std::sqrt(2.0) * std::max(c.rx, c.ry) + 1e-9);
  }
  EXPECT_NEAR(segs[c.midPiece].p3.x, c.midX, 1e-9);
  EXPECT_NEAR(segs[c.midPiece].p3.y, c.midY, 1e-9);
  EXPECT_EQ(segs.back().p3.x, c.endX);
  EXPECT_EQ(segs.back().p3.y, c.endY);
}

INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcCases,
    testing::Values(
        // Half circles: sweep 1 turns toward negative y (y points down).
        ArcCase{"M 0 0 A 50 50 0 0 1 100 0", 50, 0, 50, 50, 0, 2, 50, -50, 0, 100, 0},
        ArcCase{"M 0 0 A 50 50 0 0 0 100 0", 50, 0, 50, 50, 0, 2, 50, 50, 0, 100, 0},
        ArcCase{"m 0 0 a 50 50 0 0 1 100 0", 50, 0, 50, 50, 0, 2, 50, -50, 0, 100, 0},
        // Flags written without separators.
        ArcCase{"M0 0a50,50 0 01100,0", 50, 0, 50, 50, 0, 2, 50, -50, 0, 100, 0},
        // Radii too small to reach are scaled up.
        ArcCase{"M 0 0 A 10 10 0 0 0 100 0", 50, 0, 50, 50, 0, 2, 50, 50, 0, 100, 0},
        // A quarter and the large three quarters between the same points.
        ArcCase{"M 50 0 A 50 50 0 0 1 0 50", 0, 0, 50, 50, 0, 1, 0, 50, 0, 0, 50},
        ArcCase{"M 50 0 A 50 50 0 1 1 0 50", 50, 50, 50, 50, 0, 3, 100, 50, 0, 0, 50},
        // Negative radii count as positive.
        ArcCase{"M 50 0 A -50 -50 0 1 1 0 50", 50, 50, 50, 50, 0, 3, 100, 50, 0, 0, 50},
        // Ellipses, plain and turned by 90 degrees.
        ArcCase{"M 0 0 A 40 20 0 0 1 80 0", 40, 0, 40, 20, 0, 2, 40, -20, 0, 80, 0},
        ArcCase{"M 0 0 A 40 20 90 0 1 0 80", 0, 40, 40, 20, 90, 2, 20, 40, 0, 0, 80},
        ArcCase{"M 0 0 A 40 20 450 0 1 0 80", 0, 40, 40, 20, 90, 2, 20, 40, 0, 0, 80}));

TEST(PathData, ArcsAfterOtherCommandsStartAtTheCurrentPoint) {
  const auto shapes = ParseSvgPathData("M 0 0 L 100 0 A 50 50 0 0 1 200 0 Z");
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_TRUE(shapes[0].closed);
  const auto segs = render_host::Segments(shapes[0]);
  ASSERT_EQ(segs.size(), 4u);  // line, two arc pieces, closing line
  EXPECT_NEAR(segs[1].p3.x, 150, 1e-9);
  EXPECT_NEAR(segs[1].p3.y, -50, 1e-9);
}

// Errors: the byte position of the fault and the problem in words.
struct ErrorCase {
  const char* d;
  size_t position;
  const char* problem;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.d << '"'; }

class PathDataErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(PathDataErrors, NameThePosition) {
  const ErrorCase& c = GetParam();
  try {
    ParseSvgPathData(c.d, "mask 2");
    FAIL() << "no error";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.position(), c.position) << e.what();
    EXPECT_EQ(e.problem(), c.problem);
    EXPECT_EQ(e.source(), "mask 2");
    // The message is for a terminal: a byte that is no character, or a
    // control, is shown escaped.
    EXPECT_EQ(std::string(e.what()),
              render_host::EscapeControls("mask 2: position " + std::to_string(c.position) + ": " +
                                          c.problem));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PathDataErrors,
    testing::Values(
        ErrorCase{"M 10 20 C 30 x", 13, "expected a number after 'C'"},
        // Squares of the endpoint distance overflow: no centre to draw around.
        ErrorCase{"M 0 0 A 1 1 0 0 1 1e200 1e200", 6, "arc beyond the range of numbers"},
        ErrorCase{"M 10 20 C 30 5 50 40 60", 23, "expected a number after 'C'"},
        ErrorCase{"L 10 10", 0, "path data must begin with a moveto ('M' or 'm')"},
        ErrorCase{"  10 10", 2, "path data must begin with a moveto ('M' or 'm')"},
        ErrorCase{"M 10 10 X 5", 8, "unknown command 'X'"},
        ErrorCase{"M 10 10 L 1 1 e", 14, "unknown command 'e'"},
        ErrorCase{"M 10", 4, "expected a number after 'M'"},
        ErrorCase{"M 0 0 L . 2", 8, "expected a number after 'L'"},
        ErrorCase{"M 0 0 L 1 1 -", 12, "expected a number after 'L'"},
        ErrorCase{"M 0 0 L 1 1,", 12, "expected a number after ',' (in 'L')"},
        ErrorCase{"M 0 0 L 1 1, L 2 2", 11, "expected a number after ',' (in 'L')"},
        ErrorCase{"M 0 0 A 10 10 0 2 0 5 5", 16, "expected a flag (0 or 1) after 'A'"},
        ErrorCase{"M 0 0 a 10 10 0 0 x 5 5", 18, "expected a flag (0 or 1) after 'a'"},
        ErrorCase{"M 0 0 Z 5", 8, "unexpected number after 'Z'"},
        ErrorCase{"M 1e999 0", 2, "number out of range"},
        ErrorCase{"M 0 0 L 1e308 0 l 1e308 0", 16, "coordinates beyond the range of numbers"},
        ErrorCase{"M 0 0 L 5 5 \x80", 12, "unknown command '\x80'"},
        ErrorCase{"M 0 0 L 5 5 \x1b[31m", 12, "unknown command '\x1b'"}));

}  // namespace
}  // namespace core
