// Images as numpy holds them (rows of pixels of R, G, B and maybe A, 8 or 16
// bits or float32, any strides) into and out of host worlds, converted
// exactly as image files of the same depth are:
//   uint8 image,  8-bit world:   as is
//   uint8 image,  16-bit world:  (c8 * 32768 + 127) / 255
//   uint16 image, 16-bit world:  (c16 * 32768 + 32767) / 65535
//   uint16 image, 8-bit world:   (c16 * 255 + 32767) / 65535
//   16-bit world, uint16 image:  (c15 * 65535 + 16384) / 32768
// and for float, whose 1.0 is full:
//   float32 image, float world:  as is, values beyond 0..1 too
//   uint8 or uint16 image, float world: c8 / 255, c16 / 65535
//   16-bit or 8-bit world, float32 image: c15 / 32768, c8 / 255
//   float32 image, integer world, and float world, integer image: as a
//     float world converts (clamped to 0..1, rounded), then as above
// An image without alpha gets full alpha; a world written to one loses it.
// A grey image (one channel, or grey and alpha) gives red, green and blue
// alike; a world written to one keeps its red, which is all three while the
// render keeps the picture grey.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render_host/world.h"

namespace python {

// One image's memory as the array describes it; strides are in bytes and
// may be negative or zero. A 2-D (H x W) array is one channel.
struct ImageView {
  uint8_t* data = nullptr;
  int height = 0, width = 0, channels = 0;  // grey, grey+alpha, RGB, RGBA: 1 to 4
  // uint8 (k8), uint16 (k16) or float32 (kFloat) channels.
  render_host::Depth depth = render_host::Depth::k8;
  ptrdiff_t rowStride = 0, pixelStride = 0, channelStride = 0;
};

// Fills `world`, which has the view's size, from the view. Rows are
// converted on up to `threads` threads (0: every core, 1: this one).
void ViewToWorld(const ImageView& view, render_host::World& world, int threads);

// Fills the view, which has the world's size and depth, from the world.
void WorldToView(const render_host::World& world, const ImageView& view, int threads);

}  // namespace python
