// SVG path data to mask shapes: a scanner for the grammar, then each
// command turned into cubic segments between vertices.
#include "core/path_data.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>

#include "core/parse_error.h"

namespace core {
namespace {

using render_host::MaskShape;
using render_host::MaskVertex;
using render_host::Vec2;

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(double k, Vec2 a) { return {k * a.x, k * a.y}; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reading position over the data, with the grammar's tokens.
class Scanner {
 public:
  Scanner(std::string_view d, const std::string& source) : d_(d), source_(source) {}

  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= d_.size(); }
  char Peek() const { return d_[pos_]; }
  void Advance() { ++pos_; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }

  // Blanks, at most one comma, blanks. Returns whether a comma was passed.
  bool SkipSeparator() {
    SkipBlanks();
    if (!AtEnd() && Peek() == ',') {
      ++pos_;
      SkipBlanks();
      return true;
    }
    return false;
  }

  // Whether a number starts here (after blanks): a further argument group.
  bool NumberAhead() {
    SkipBlanks();
    if (AtEnd()) return false;
    const char c = Peek();
    return IsDigit(c) || c == '.' || c == '-' || c == '+';
  }

  // sign? (digits ('.' digits?)? | '.' digits) (('e'|'E') sign? digits)?
  // "1.5.5" is 1.5 then .5, "1-2" is 1 then -2, and an 'e' without
  // exponent digits is left for the next token.
  double Number(char command) {
    const size_t start = pos_;
    size_t i = pos_;
    if (i < d_.size() && (d_[i] == '+' || d_[i] == '-')) ++i;
    size_t digits = 0;
    while (i < d_.size() && IsDigit(d_[i])) ++i, ++digits;
    if (i < d_.size() && d_[i] == '.') {
      size_t fraction = 0;
      size_t j = i + 1;
      while (j < d_.size() && IsDigit(d_[j])) ++j, ++fraction;
      if (digits + fraction > 0) {
        i = j;
        digits += fraction;
      }
    }
    if (digits == 0) Fail(start, "expected a number after '" + std::string(1, command) + "'");
    if (i < d_.size() && (d_[i] == 'e' || d_[i] == 'E')) {
      size_t j = i + 1;
      if (j < d_.size() && (d_[j] == '+' || d_[j] == '-')) ++j;
      size_t expDigits = 0;
      while (j < d_.size() && IsDigit(d_[j])) ++j, ++expDigits;
      if (expDigits > 0) i = j;
    }
    const size_t from = d_[start] == '+' ? start + 1 : start;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(d_.data() + from, d_.data() + i, value);
    if (ec == std::errc::result_out_of_range) {
      // Underflow (a negative exponent) is harmless and reads as zero;
      // overflow is no coordinate.
      const std::string_view text = d_.substr(from, i - from);
      const size_t e = text.find_first_of("eE");
      if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') {
        Fail(start, "number out of range");
      }
      value = 0.0;
    } else if (ec != std::errc() || ptr != d_.data() + i) {
      Fail(start, "expected a number after '" + std::string(1, command) + "'");
    }
    pos_ = i;
    return value;
  }

  // An arc flag: one digit, 0 or 1, that need not be separated from what
  // follows ("a25 25 0 1150 -25").
  bool Flag(char command) {
    if (AtEnd() || (Peek() != '0' && Peek() != '1')) {
      Fail(pos_, "expected a flag (0 or 1) after '" + std::string(1, command) + "'");
    }
    const bool on = Peek() == '1';
    ++pos_;
    return on;
  }

  [[noreturn]] void Fail(size_t at, const std::string& what) const {
    throw ParseError(source_, at, what);
  }

 private:
  std::string_view d_;
  const std::string& source_;
  size_t pos_ = 0;
};

// Builds shapes from segments, tracking the current point and the last
// control points for the smooth commands' reflection.
class Builder {
 public:
  explicit Builder(Scanner& scanner) : scanner_(scanner) {}

  Vec2 current() const { return current_; }

  void MoveTo(Vec2 p) {
    Finish();
    shape_.vertices.push_back({p, {}, {}});
    current_ = start_ = p;
    open_ = true;
    CheckFinite(p);
  }

  void CubicTo(Vec2 c1, Vec2 c2, Vec2 p) {
    BeginIfClosed();
    MaskVertex& last = shape_.vertices.back();
    last.outTangent = c1 - last.point;
    shape_.vertices.push_back({p, c2 - p, {}});
    current_ = p;
    drawn_ = true;
    CheckFinite(c1);
    CheckFinite(c2);
    CheckFinite(p);
  }

  // Exact: the cubic with control points at a third and two thirds.
  void LineTo(Vec2 p) {
    const Vec2 p0 = current_;
    CubicTo(p0 + (1.0 / 3.0) * (p - p0), p0 + (2.0 / 3.0) * (p - p0), p);
  }

  // Exact: degree elevation of the quadratic.
  void QuadTo(Vec2 q, Vec2 p) {
    const Vec2 p0 = current_;
    CubicTo(p0 + (2.0 / 3.0) * (q - p0), p + (2.0 / 3.0) * (q - p), p);
  }

  void ArcTo(double rx, double ry, double degrees, bool largeArc, bool sweep, Vec2 p);

  void Close() {
    if (!open_) return;  // "Z Z": nothing drawn since the last close
    std::vector<MaskVertex>& v = shape_.vertices;
    if (v.size() > 1) {
      const Vec2 d = v.back().point - v.front().point;
      if (std::fabs(d.x) <= kSamePoint && std::fabs(d.y) <= kSamePoint) {
        v.front().inTangent = v.back().inTangent;
        v.pop_back();
      } else {
        // The closing line, as every line: controls at a third and two
        // thirds.
        v.back().outTangent = (-1.0 / 3.0) * d;
        v.front().inTangent = (1.0 / 3.0) * d;
      }
    }
    shape_.closed = true;
    drawn_ = true;
    current_ = start_;
    Finish();
  }

  std::vector<MaskShape> Take() {
    Finish();
    return std::move(shapes_);
  }

  // For S and T: the control point to reflect, if the previous command
  // was of the same family.
  std::optional<Vec2> lastCubicControl, lastQuadControl;

 private:
  static constexpr double kSamePoint = 1e-9;

  // A drawing command after Z starts a new subpath at the closed one's
  // start.
  void BeginIfClosed() {
    if (open_) return;
    shape_.vertices.push_back({current_, {}, {}});
    start_ = current_;
    open_ = true;
  }

  // A subpath of a lone moveto draws nothing (as in SVG, where "M cx cy m
  // -r 0 a ..." only places the pen), so it is no shape.
  void Finish() {
    if (open_ && drawn_) shapes_.push_back(std::move(shape_));
    shape_ = MaskShape{};
    open_ = false;
    drawn_ = false;
  }

  void CheckFinite(Vec2 p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      scanner_.Fail(commandPos, "coordinates beyond the range of numbers");
    }
  }

 public:
  size_t commandPos = 0;

 private:
  Scanner& scanner_;
  std::vector<MaskShape> shapes_;
  MaskShape shape_;
  bool open_ = false;
  bool drawn_ = false;  // the subpath has a segment or a Z
  Vec2 current_, start_;
};

// Endpoint to centre parameterisation as in the SVG implementation notes,
// then cubics of at most 90 degrees each on the unit circle, mapped back
// through the ellipse's radii and rotation.
void Builder::ArcTo(double rx, double ry, double degrees, bool largeArc, bool sweep, Vec2 p) {
  const Vec2 p1 = current_;
  if (p1.x == p.x && p1.y == p.y) return;  // no arc at all
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0.0 || ry == 0.0) {
    LineTo(p);
    return;
  }
  const double phi = std::fmod(degrees, 360.0) * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);

  // The start point in the ellipse's frame, centred between the endpoints.
  const double hx = (p1.x - p.x) / 2.0, hy = (p1.y - p.y) / 2.0;
  const double x1 = cosPhi * hx + sinPhi * hy;
  const double y1 = -sinPhi * hx + cosPhi * hy;

  // Radii too small to reach: scaled up until the ellipse just does.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1.0) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }

  // The centre in the ellipse's frame, then in user space.
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  if (largeArc == sweep) coef = -coef;
  const double cxp = coef * rx * y1 / ry;
  const double cyp = -coef * ry * x1 / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (p1.x + p.x) / 2.0;
  const double cy = sinPhi * cxp + cosPhi * cyp + (p1.y + p.y) / 2.0;

  // Start angle and sweep on the unit circle.
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
  const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  const double theta1 = angle(1.0, 0.0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  if (!sweep && delta > 0.0) delta -= 2.0 * std::numbers::pi;
  if (sweep && delta < 0.0) delta += 2.0 * std::numbers::pi;
  // Radii or endpoints so large that their squares overflow leave no
  // centre to draw around.
  if (!std::isfinite(delta) || !std::isfinite(theta1) || !std::isfinite(cx) || !std::isfinite(cy)) {
    scanner_.Fail(commandPos, "arc beyond the range of numbers");
  }

  auto toUser = [&](double x, double y) {
    return Vec2{cx + rx * cosPhi * x - ry * sinPhi * y, cy + rx * sinPhi * x + ry * cosPhi * y};
  };
  // Pieces of at most a quarter turn; the tolerance keeps an exact quarter
  // in one piece despite rounding.
  const int pieces =
      std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2.0) - 1e-9)));
  const double step = delta / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  for (int i = 0; i < pieces; ++i) {
    const double a = theta1 + step * i;
    const double b = a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const Vec2 c1 = toUser(ca - k * sa, sa + k * ca);
    const Vec2 c2 = toUser(cb + k * sb, sb - k * cb);
    // The last piece ends exactly on the given endpoint.
    const Vec2 end = i + 1 == pieces ? p : toUser(cb, sb);
    CubicTo(c1, c2, end);
  }
}

int ArgumentCount(char lower) {
  switch (lower) {
    case 'm':
    case 'l':
    case 't':
      return 2;
    case 'h':
    case 'v':
      return 1;
    case 'c':
      return 6;
    case 's':
    case 'q':
      return 4;
    case 'a':
      return 7;
    case 'z':
      return 0;
    default:
      return -1;
  }
}

// The command at the reader, checked: a letter of the grammar, and a moveto
// first.
void CheckCommand(Scanner& in, bool first) {
  const size_t commandPos = in.pos();
  const char command = in.Peek();
  const char lower = static_cast<char>(command | 0x20);
  if (!((command >= 'A' && command <= 'Z') || (command >= 'a' && command <= 'z')) ||
      ArgumentCount(lower) < 0) {
    if (IsDigit(command) || command == '.' || command == '-' || command == '+') {
      in.Fail(commandPos, first ? "path data must begin with a moveto ('M' or 'm')"
                                : "expected a command letter before the number");
    }
    in.Fail(commandPos, "unknown command '" + std::string(1, command) + "'");
  }
  if (first && lower != 'm') in.Fail(commandPos, "path data must begin with a moveto ('M' or 'm')");
}

// Z takes no arguments, and leaves no control point to reflect.
void ClosePath(Scanner& in, Builder& out, char command) {
  out.Close();
  out.lastCubicControl.reset();
  out.lastQuadControl.reset();
  in.SkipBlanks();
  if (!in.AtEnd() && (IsDigit(in.Peek()) || in.Peek() == '.' || in.Peek() == '-' ||
                      in.Peek() == '+' || in.Peek() == ',')) {
    in.Fail(in.pos(), "unexpected number after '" + std::string(1, command) + "'");
  }
}

// The numbers of one argument group, points offset by the group's origin
// (the current point where the group began, for a relative command).
struct Arguments {
  Scanner& in;
  char command;
  Vec2 origin;

  double Number() { return in.Number(command); }
  Vec2 Point() {
    const double x = Number();
    in.SkipSeparator();
    const double y = Number();
    return Vec2{x, y} + origin;
  }
  Vec2 NextPoint() {
    in.SkipSeparator();
    return Point();
  }
};

// The control points a group leaves for a following S or T to reflect.
struct Controls {
  std::optional<Vec2> cubic, quad;
};

// M, L, H and V; a moveto's further groups are linetos.
Controls DrawLine(Arguments& args, char lower, bool firstGroup, Builder& out) {
  if (lower == 'h') {
    const double x = args.Number() + args.origin.x;
    out.LineTo({x, out.current().y});
  } else if (lower == 'v') {
    const double y = args.Number() + args.origin.y;
    out.LineTo({out.current().x, y});
  } else if (lower == 'm' && firstGroup) {
    out.MoveTo(args.Point());
  } else {
    out.LineTo(args.Point());
  }
  return {};
}

// C, and S with its first control the reflection of the last cubic's.
Controls DrawCubic(Arguments& args, char lower, Builder& out) {
  if (lower == 'c') {
    const Vec2 c1 = args.Point();
    const Vec2 c2 = args.NextPoint();
    const Vec2 p = args.NextPoint();
    out.CubicTo(c1, c2, p);
    return {c2, std::nullopt};
  }
  const Vec2 c2 = args.Point();
  const Vec2 p = args.NextPoint();
  const Vec2 cur = out.current();
  const Vec2 c1 = out.lastCubicControl ? 2.0 * cur - *out.lastCubicControl : cur;
  out.CubicTo(c1, c2, p);
  return {c2, std::nullopt};
}

// Q, and T with its control the reflection of the last quadratic's.
Controls DrawQuad(Arguments& args, char lower, Builder& out) {
  if (lower == 'q') {
    const Vec2 q = args.Point();
    const Vec2 p = args.NextPoint();
    out.QuadTo(q, p);
    return {std::nullopt, q};
  }
  const Vec2 p = args.Point();
  const Vec2 cur = out.current();
  const Vec2 q = out.lastQuadControl ? 2.0 * cur - *out.lastQuadControl : cur;
  out.QuadTo(q, p);
  return {std::nullopt, q};
}

// A: radii, rotation, the two flags, the endpoint.
Controls DrawArc(Arguments& args, Builder& out) {
  Scanner& in = args.in;
  const double rx = args.Number();
  in.SkipSeparator();
  const double ry = args.Number();
  in.SkipSeparator();
  const double rotation = args.Number();
  in.SkipSeparator();
  const bool largeArc = in.Flag(args.command);
  in.SkipSeparator();
  const bool sweep = in.Flag(args.command);
  out.ArcTo(rx, ry, rotation, largeArc, sweep, args.NextPoint());
  return {};
}

// One argument group per pass; further groups repeat the command.
void DrawGroups(Scanner& in, Builder& out, char command) {
  const char lower = static_cast<char>(command | 0x20);
  const bool relative = command == lower;
  bool firstGroup = true;
  do {
    in.SkipBlanks();
    Arguments args{in, command, relative ? out.current() : Vec2{}};
    Controls left;
    switch (lower) {
      case 'c':
      case 's':
        left = DrawCubic(args, lower, out);
        break;
      case 'q':
      case 't':
        left = DrawQuad(args, lower, out);
        break;
      case 'a':
        left = DrawArc(args, out);
        break;
      default:
        left = DrawLine(args, lower, firstGroup, out);
        break;
    }
    out.lastCubicControl = left.cubic;
    out.lastQuadControl = left.quad;
    firstGroup = false;
    // A comma between groups must be followed by another group.
    const size_t separatorPos = in.pos();
    if (in.SkipSeparator() && !in.NumberAhead()) {
      in.Fail(in.AtEnd() ? in.pos() : separatorPos,
              "expected a number after ',' (in '" + std::string(1, command) + "')");
    }
  } while (in.NumberAhead());
}

}  // namespace

std::vector<MaskShape> ParseSvgPathData(std::string_view d, const std::string& source) {
  Scanner in(d, source);
  Builder out(in);
  bool first = true;
  in.SkipBlanks();
  while (!in.AtEnd()) {
    CheckCommand(in, first);
    first = false;
    const char command = in.Peek();
    out.commandPos = in.pos();
    in.Advance();
    if ((command | 0x20) == 'z') {
      ClosePath(in, out, command);
    } else {
      DrawGroups(in, out, command);
    }
  }
  return out.Take();
}

}  // namespace core
