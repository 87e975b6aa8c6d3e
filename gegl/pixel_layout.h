// babl's pixels to and from the host's worlds (A, R, G, B), rows [y0, y1)
// at a time so that callers can share the rows out.
//
// In: Y', Y'A, R'G'B' or R'G'B'A (interleaved, packed rows, top row first)
// at u8 or u16, in any colour space, whose values are taken as they are, as
// `fxhost render` takes a file's: grey is R = G = B, no alpha is full alpha,
// and the depths convert by the formulas image files use
// (media/image_file.h), so that GEGL and the command line see the same world
// for the same file. Out: R'G'B'A at the world's depth. Both are straight
// alpha.
#pragma once

#include <cstdint>

#include "render_host/world.h"

namespace gegl {

struct PixelLayout {
  render_host::Depth depth = render_host::Depth::k8;  // u8 or u16
  int channels = 4;                                   // 1 Y', 2 Y'A, 3 R'G'B', 4 R'G'B'A
};

constexpr int PixelBytes(PixelLayout layout) noexcept {
  return (layout.depth == render_host::Depth::k8 ? 1 : 2) * layout.channels;
}

// `world` is of the pixels' size, at any depth.
void PixelRowsToWorld(const void* pixels, PixelLayout layout, render_host::World& world, int y0,
                      int y1) noexcept;
// R'G'B'A at the world's depth.
void WorldRowsToPixels(const render_host::World& world, void* pixels, int y0, int y1) noexcept;

}  // namespace gegl
