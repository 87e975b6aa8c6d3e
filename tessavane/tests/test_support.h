// Shared fixtures of the Tessavane tests: the module, small worlds, the
// host's call log, and reference formulas for the two passes written from
// the effect's description (not from its code).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "render_host/effect_instance.h"
#include "render_host/module.h"
#include "render_host/world.h"
#include "tessavane/records.h"

// Pixel comparison and printing for the expectations (the host types have none).
inline bool operator==(const PF_Pixel& p, const PF_Pixel& q) {
  return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
}
inline bool operator==(const PF_Pixel16& p, const PF_Pixel16& q) {
  return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
}
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel& p) {
  return os << "(" << int(p.alpha) << "," << int(p.red) << "," << int(p.green) << "," << int(p.blue)
            << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel16& p) {
  return os << "(" << p.alpha << "," << p.red << "," << p.green << "," << p.blue << ")";
}

namespace tessavane_test {

inline std::shared_ptr<render_host::Module> Tessavane() {
  static std::shared_ptr<render_host::Module> module = render_host::Module::Load(TESSAVANE_MODULE);
  return module;
}

inline PF_Pixel P8(int a, int r, int g, int b) {
  return PF_Pixel{static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                  static_cast<uint8_t>(b)};
}
inline PF_Pixel16 P16(int a, int r, int g, int b) {
  return PF_Pixel16{static_cast<uint16_t>(a), static_cast<uint16_t>(r), static_cast<uint16_t>(g),
                    static_cast<uint16_t>(b)};
}
// A world whose every pixel differs: a pattern that shows where a pixel came from.
inline std::shared_ptr<render_host::World> Numbered(int w, int h, render_host::Depth depth) {
  auto world = std::make_shared<render_host::World>(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == render_host::Depth::k8) {
        world->At8(x, y) = P8(255 - y, 10 + 20 * x, 5 + 30 * y, (x * 7 + y * 13) % 256);
      } else {
        world->At16(x, y) = P16(32768 - y, 1000 + 2000 * x, 500 + 3000 * y, x * 700 + y * 1300);
      }
    }
  }
  return world;
}

inline bool AllTransparentBlack(const render_host::World& w) {
  for (int y = 0; y < w.height(); ++y) {
    for (int x = 0; x < w.width(); ++x) {
      if (w.depth() == render_host::Depth::k8 ? !(w.At8(x, y) == P8(0, 0, 0, 0))
                                              : !(w.At16(x, y) == P16(0, 0, 0, 0))) {
        return false;
      }
    }
  }
  return true;
}

// ---- The call log ----------------------------------------------------------

struct Position {
  int64_t x, y;
  bool operator==(const Position& o) const { return x == o.x && y == o.y; }
};
inline std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << "(" << p.x << "/65536, " << p.y << "/65536)";
}

// Sampler positions in the order of the calls (serial renders only).
inline std::vector<Position> SamplerPositions(
    const std::vector<render_host::Accounting::Entry>& log) {
  std::vector<Position> out;
  for (const auto& e : log) {
    if (e.service == "subpixel_sample" || e.service == "subpixel_sample16") {
      out.push_back(Position{e.a, e.b});
    }
  }
  return out;
}

// ---- Reference formulas ----------------------------------------------------

constexpr double kDiag = 1.4142135381698608;
constexpr double kNorm = 2.41421358657633;

inline double Luminance(const PF_Pixel& p) {
  return ((0.299 * p.red + 0.587 * p.green) + 0.114 * p.blue) * p.alpha;
}
inline double Luminance(const PF_Pixel16& p) {
  return ((0.299 * p.red + 0.587 * p.green) + 0.114 * p.blue) * p.alpha;
}

struct Vec {
  double dx = 0.0, dy = 0.0;
};

struct VectorSettings {
  double amount = 50.0;
  double angle = 0.0;    // radians
  double aspect = 1.0;   // pixel aspect ratio
  double offsetX = 0.0;  // Offset point's distance from its default / 100
  double offsetY = 0.0;
};

// The vector of a pixel whose stencil is centred on map pixel (mx, my) with
// one-pixel steps, every sample falling on a map pixel.
inline Vec ReferenceVector(const render_host::World& map, int mx, int my, const VectorSettings& s) {
  const bool deep = map.depth() == render_host::Depth::k16;
  auto lum = [&](int x, int y) {
    return deep ? Luminance(map.At16(x, y)) : Luminance(map.At8(x, y));
  };
  auto norm = [&](double v) { return deep ? v * 3.0517578125e-05 : v / 255.0; };
  const double right = lum(mx + 1, my), left = lum(mx - 1, my);
  const double below = lum(mx, my + 1), above = lum(mx, my - 1);
  const double br = lum(mx + 1, my + 1) / kDiag, al = lum(mx - 1, my - 1) / kDiag;
  const double bl = lum(mx - 1, my + 1) / kDiag, ar = lum(mx + 1, my - 1) / kDiag;
  const double gx = right - left + br - al - bl + ar;
  const double gy = below - above + br - al + bl - ar;
  if (gx == 0.0 && gy == 0.0) return Vec{};
  const double ax = norm(norm(s.amount * gx) / kNorm);
  const double ay = norm(norm(s.amount * gy) / kNorm);
  const double c = norm(norm(lum(mx, my)));
  double vx = ax + (c * ax) * -2.0;
  double vy = ay + (c * ay) * -2.0;
  if (s.angle != 0.0) {
    const double rx = std::cos(s.angle) * vx - std::sin(s.angle) * vy;
    const double ry = std::sin(s.angle) * vx + std::cos(s.angle) * vy;
    vx = rx;
    vy = ry;
  }
  vx = 1.0 * (s.aspect * vx);
  vy = 1.0 * vy;
  return Vec{vx - std::fabs(std::trunc(vx)) * s.offsetX,
             vy - std::fabs(std::trunc(vy)) * s.offsetY};
}

// Samples pass 1 takes for a stencil centred on (mx, my): eight when the
// gradient is zero, else nine.
inline int SampleCount(const render_host::World& map, int mx, int my) {
  VectorSettings s;
  s.amount = 1.0;
  const Vec v = ReferenceVector(map, mx, my, s);
  if (v.dx != 0.0 || v.dy != 0.0) return 9;
  // A zero vector from a non-zero gradient (c = 0.5) still took the centre.
  const bool deep = map.depth() == render_host::Depth::k16;
  auto lum = [&](int x, int y) {
    return deep ? Luminance(map.At16(x, y)) : Luminance(map.At8(x, y));
  };
  const double gx = lum(mx + 1, my) - lum(mx - 1, my) + lum(mx + 1, my + 1) / kDiag -
                    lum(mx - 1, my - 1) / kDiag - lum(mx - 1, my + 1) / kDiag +
                    lum(mx + 1, my - 1) / kDiag;
  const double gy = lum(mx, my + 1) - lum(mx, my - 1) + lum(mx + 1, my + 1) / kDiag -
                    lum(mx - 1, my - 1) / kDiag + lum(mx - 1, my + 1) / kDiag -
                    lum(mx + 1, my - 1) / kDiag;
  return (gx == 0.0 && gy == 0.0) ? 8 : 9;
}

// The stencil centre of pixel x on an axis of n pixels, the map lying
// `margin` pixels beyond the layer on each side (Center behaviour).
inline int StencilCentre(int x, int n, int margin) {
  int m = x + margin;
  if (x == 0) m += 1;
  if (x == n - 1) m -= 1;
  return m;
}

// The whole field of a layer W x H under Center with a map (W + 2 margin) x
// (H + 2 margin).
inline std::vector<Vec> ReferenceField(const render_host::World& map, int w, int h, int margin,
                                       const VectorSettings& s) {
  std::vector<Vec> field(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      field[y * w + x] =
          ReferenceVector(map, StencilCentre(x, w, margin), StencilCentre(y, h, margin), s);
    }
  }
  return field;
}

// A position folded back into [0, n - 1], mirrored at both ends.
inline double Fold(double p, int n) {
  const double m = n - 1;
  if (p <= m) return p;
  if (m <= 0.0) return 0.0;
  const double q = p / m;
  const int k = static_cast<int>(std::floor(q));
  double r = (q - k) * m;
  if (k % 2 == 1) r = m - r;
  return r;
}

inline int64_t Fixed(double p) { return static_cast<int64_t>(std::trunc(p * 65536.0)); }

// Pass 2 of one pixel: the sampler positions and the blend weights.
struct Displacement {
  std::vector<Position> taps;  // one plain sample, or nine antialiasing taps
  double weights[9] = {};
  double divisor = 1.0;
};

inline Displacement ReferenceDisplacement(const std::vector<Vec>& field, int w, int h, int x, int y,
                                          bool high, bool antialias, int radius) {
  auto at = [&](int cx, int cy) { return field[cy * w + cx]; };
  const Vec own = at(x, y);
  Vec v = own;
  if (high && radius > 0) {
    double sx = 0.0, sy = 0.0;
    int count = 0;
    for (int i = -radius; i <= radius; ++i) {
      for (int j = -radius; j <= radius; ++j) {
        const int cx = x + i, cy = y + j;
        if ((i == 0 && j == 0) || cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        sx += at(cx, cy).dx;
        sy += at(cx, cy).dy;
        ++count;
      }
    }
    if (count > 0) v = Vec{sx / count, sy / count};
  }
  Displacement d;
  const double px = Fold(std::fabs(x + v.dx), w), py = Fold(std::fabs(y + v.dy), h);
  const int64_t fx = Fixed(px), fy = Fixed(py);
  if ((v.dx == 0.0 && v.dy == 0.0) || !antialias || !high) {
    d.taps = {{fx, fy}};
    d.weights[0] = 1.0;
    return d;
  }
  double varX = 0.0, varY = 0.0;
  for (int cy = y - 1; cy <= y + 1; ++cy) {
    for (int cx = x - 1; cx <= x + 1; ++cx) {
      if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
      varX += std::abs(static_cast<int>(own.dx - at(cx, cy).dx));
      varY += std::abs(static_cast<int>(own.dy - at(cx, cy).dy));
    }
  }
  const double hx = std::min(varX / 10.0, 1.0), hy = std::min(varY / 10.0, 1.0);
  const double wx = 2 * hx, wy = 2 * hy, wc = wx * wy * 0.25;
  const int64_t xp = Fixed(Fold(std::fabs(px + 1), w)), xm = Fixed(Fold(std::fabs(px - 1), w));
  const int64_t yp = Fixed(Fold(std::fabs(py + 1), h)), ym = Fixed(Fold(std::fabs(py - 1), h));
  d.taps = {{fx, fy}, {xp, fy}, {xm, fy}, {fx, yp}, {fx, ym},
            {xp, yp}, {xm, ym}, {xp, ym}, {xm, yp}};
  const double weights[9] = {4, wx, wx, wy, wy, wc, wc, wc, wc};
  std::copy(weights, weights + 9, d.weights);
  d.divisor = (4 + 2 * wx) + 2 * wy + 4 * wc;
  return d;
}

// The blend of taps that fall on pixels of `input`, channel by channel.
template <class Pixel, class Get>
Pixel Blend(const Displacement& d, Get pixelAt) {
  double s[4] = {};
  for (int k = 0; k < static_cast<int>(d.taps.size()); ++k) {
    const Pixel p = pixelAt(d.taps[k]);
    s[0] += d.weights[k] * p.alpha;
    s[1] += d.weights[k] * p.red;
    s[2] += d.weights[k] * p.green;
    s[3] += d.weights[k] * p.blue;
  }
  using C = decltype(Pixel{}.alpha);
  return Pixel{static_cast<C>(static_cast<int>(s[0] / d.divisor)),
               static_cast<C>(static_cast<int>(s[1] / d.divisor)),
               static_cast<C>(static_cast<int>(s[2] / d.divisor)),
               static_cast<C>(static_cast<int>(s[3] / d.divisor))};
}

// The host's sampler as it documents itself: integer bilinear weights from
// the 16 fraction bits, rounded to nearest, taps outside the world clear.
template <class Pixel>
Pixel HostSample(const render_host::World& world, int64_t x, int64_t y) {
  auto at = [&](int64_t i, int64_t j) -> Pixel {
    if (i < 0 || j < 0 || i >= world.width() || j >= world.height()) return Pixel{};
    if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
      return world.At8(static_cast<int>(i), static_cast<int>(j));
    } else {
      return world.At16(static_cast<int>(i), static_cast<int>(j));
    }
  };
  const int64_t ix = x >> 16, iy = y >> 16;
  const uint64_t fx = static_cast<uint64_t>(x & 0xFFFF), fy = static_cast<uint64_t>(y & 0xFFFF);
  const uint64_t w[4] = {(65536 - fx) * (65536 - fy), fx * (65536 - fy), (65536 - fx) * fy,
                         fx * fy};
  const Pixel p[4] = {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)};
  using C = decltype(Pixel{}.alpha);
  auto mix = [&](auto member) {
    uint64_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += w[k] * (p[k].*member);
    return static_cast<C>((sum + (uint64_t{1} << 31)) >> 32);
  };
  return Pixel{mix(&Pixel::alpha), mix(&Pixel::red), mix(&Pixel::green), mix(&Pixel::blue)};
}

// An amount whose normalised vector for a gradient of `gradient` is exactly
// `target` pixels, found by stepping from the nominal value one unit in the
// last place at a time.
inline double ExactAmount(double gradient, double target, bool deep) {
  auto norm = [&](double v) { return deep ? v * 3.0517578125e-05 : v / 255.0; };
  auto vector = [&](double a) { return norm(norm(a * gradient) / kNorm); };
  const double max = deep ? 32768.0 : 255.0;
  double a = target * kNorm * max * max / gradient;
  for (int step = 0; step < 64 && vector(a) != target; ++step) {
    a = std::nextafter(a, vector(a) < target ? INFINITY : -INFINITY);
  }
  return a;
}

}  // namespace tessavane_test
