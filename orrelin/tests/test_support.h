// Shared by the Orrelin tests: the loaded module, an instance with a mask of
// straight segments, the frame record, and a reference of the host sampler's
// documented contract for hand-computed expectations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orrelin/records.h"
#include "plugin_api/pf_api.h"
#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/world.h"

namespace orrelin_test {

inline std::shared_ptr<render_host::Module> OrrelinModule() {
  static std::shared_ptr<render_host::Module> module = render_host::Module::Load(ORRELIN_MODULE);
  return module;
}

inline std::unique_ptr<render_host::EffectInstance> NewInstance() {
  return std::make_unique<render_host::EffectInstance>(OrrelinModule());
}

// An open mask of straight segments through `points` (tangents zero).
inline render_host::Mask Polyline(const std::vector<render_host::Vec2>& points) {
  render_host::MaskShape shape;
  for (const render_host::Vec2& p : points) {
    render_host::MaskVertex v;
    v.point = p;
    shape.vertices.push_back(v);
  }
  return render_host::Mask::Static(shape);
}

// A layer whose channels change along x (and blue along y), so that a shift
// shows; no interpolation between neighbours lands on a half.
inline std::shared_ptr<render_host::World> Ramp(int w, int h, render_host::Depth depth) {
  auto world = std::make_shared<render_host::World>(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == render_host::Depth::k8) {
        world->At8(x, y) =
            PF_Pixel{255, static_cast<uint8_t>(8 * x + 10), static_cast<uint8_t>(200 - 6 * x),
                     static_cast<uint8_t>(7 * y + 3)};
      } else {
        world->At16(x, y) =
            PF_Pixel16{32768, static_cast<uint16_t>(1000 * x + 500),
                       static_cast<uint16_t>(30000 - 760 * x), static_cast<uint16_t>(1000 * y)};
      }
    }
  }
  return world;
}

inline std::shared_ptr<render_host::World> Solid(int w, int h, render_host::Depth depth,
                                                 PF_Pixel p8, PF_Pixel16 p16) {
  auto world = std::make_shared<render_host::World>(w, h, depth);
  if (depth == render_host::Depth::k8) {
    world->Fill(p8);
  } else {
    world->Fill16(p16);
  }
  return world;
}

// Adds the mask and chooses it as the "Path".
inline void UsePath(render_host::EffectInstance& fx, const render_host::Mask& mask) {
  fx.SetPath("Path", fx.AddMask(mask));
}

inline const orrelin::PathFrameInfo* FrameRecord(render_host::EffectInstance& fx) {
  PF_Handle h = fx.outData().frame_data;
  return h != nullptr ? static_cast<const orrelin::PathFrameInfo*>(*h) : nullptr;
}

// Service calls of one name in a log.
inline std::vector<render_host::Accounting::Entry> Only(
    const std::vector<render_host::Accounting::Entry>& log, const std::string& service) {
  std::vector<render_host::Accounting::Entry> out;
  for (const auto& e : log) {
    if (e.service == service) out.push_back(e);
  }
  return out;
}

// The host sampler's contract: 16.16 position, floor to the tap, the four
// taps weighted by their 16-bit fractions, rounded half up, taps outside the
// world transparent black.
template <class Pixel>
Pixel ReferenceSample(const render_host::World& w, PF_Fixed x, PF_Fixed y) {
  const int64_t ix = x >> 16, iy = y >> 16;
  const uint64_t fx = static_cast<uint32_t>(x) & 0xFFFFu;
  const uint64_t fy = static_cast<uint32_t>(y) & 0xFFFFu;
  auto tap = [&](int64_t tx, int64_t ty) -> Pixel {
    if (tx < 0 || ty < 0 || tx >= w.width() || ty >= w.height()) return Pixel{};
    if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
      return w.At8(static_cast<int>(tx), static_cast<int>(ty));
    } else {
      return w.At16(static_cast<int>(tx), static_cast<int>(ty));
    }
  };
  const Pixel a = tap(ix, iy), b = tap(ix + 1, iy), c = tap(ix, iy + 1), d = tap(ix + 1, iy + 1);
  const uint64_t wa = (65536 - fx) * (65536 - fy), wb = fx * (65536 - fy);
  const uint64_t wc = (65536 - fx) * fy, wd = fx * fy;
  auto mix = [&](uint64_t pa, uint64_t pb, uint64_t pc, uint64_t pd) {
    return (wa * pa + wb * pb + wc * pc + wd * pd + (uint64_t{1} << 31)) >> 32;
  };
  Pixel out;
  using C = decltype(out.alpha);
  out.alpha = static_cast<C>(mix(a.alpha, b.alpha, c.alpha, d.alpha));
  out.red = static_cast<C>(mix(a.red, b.red, c.red, d.red));
  out.green = static_cast<C>(mix(a.green, b.green, c.green, d.green));
  out.blue = static_cast<C>(mix(a.blue, b.blue, c.blue, d.blue));
  return out;
}

inline PF_Fixed Fixed(double pixels) { return static_cast<PF_Fixed>(std::trunc(pixels * 65536.0)); }

inline bool SamePixel(const PF_Pixel& a, const PF_Pixel& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool SamePixel(const PF_Pixel16& a, const PF_Pixel16& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

template <class Pixel>
std::string Describe(const Pixel& p) {
  std::ostringstream s;
  s << '(' << +p.alpha << ", " << +p.red << ", " << +p.green << ", " << +p.blue << ')';
  return s.str();
}

}  // namespace orrelin_test
