// Inputs the benchmarks render: smooth colour waves, the same picture at
// every size, so every pixel has a non-zero gradient and takes the full path.
// A float world holds the 16-bit picture, so that the two depths render the
// same frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "render_host/world.h"

namespace fxbench {

// A benchmark's "bits" argument: 8, 16, or 32 for float.
inline render_host::Depth DepthOfBits(int64_t bits) {
  if (bits == 32) return render_host::Depth::kFloat;
  return bits == 16 ? render_host::Depth::k16 : render_host::Depth::k8;
}

inline std::shared_ptr<render_host::World> Waves(int w, int h, render_host::Depth depth,
                                                 double phase) {
  if (depth == render_host::Depth::kFloat) {
    return std::make_shared<render_host::World>(
        Waves(w, h, render_host::Depth::k16, phase)->ConvertedTo(render_host::Depth::kFloat));
  }
  auto world = std::make_shared<render_host::World>(w, h, depth);
  const double max = depth == render_host::Depth::k8 ? 255.0 : 32768.0;
  const double s = 1920.0 / w;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double r = 0.5 + 0.5 * std::sin(x * s * 0.013 + phase);
      const double g = 0.5 + 0.5 * std::sin(y * s * 0.021 - phase);
      const double b = 0.5 + 0.5 * std::sin((x + y) * s * 0.007);
      if (depth == render_host::Depth::k8) {
        world->At8(x, y) = PF_Pixel{255, static_cast<uint8_t>(r * max),
                                    static_cast<uint8_t>(g * max), static_cast<uint8_t>(b * max)};
      } else {
        world->At16(x, y) =
            PF_Pixel16{32768, static_cast<uint16_t>(r * max), static_cast<uint16_t>(g * max),
                       static_cast<uint16_t>(b * max)};
      }
    }
  }
  return world;
}

}  // namespace fxbench
