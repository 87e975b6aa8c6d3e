// Images as numpy holds them (rows of pixels of R, G, B and maybe A, 8 or 16
// bits, any strides) into and out of host worlds, converted exactly as image
// files of the same depth are:
//   uint8 image,  8-bit world:   as is
//   uint8 image,  16-bit world:  (c8 * 32768 + 127) / 255
//   uint16 image, 16-bit world:  (c16 * 32768 + 32767) / 65535
//   uint16 image, 8-bit world:   (c16 * 255 + 32767) / 65535
//   16-bit world, uint16 image:  (c15 * 65535 + 16384) / 32768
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
  bool deep = false;                        // uint16 rather than uint8
  ptrdiff_t rowStride = 0, pixelStride = 0, channelStride = 0;
};

// Fills `world`, which has the view's size, from the view. Rows are
// converted on up to `threads` threads (0: every core, 1: this one).
void ViewToWorld(const ImageView& view, render_host::World& world, int threads);

// Fills the view, which has the world's size and depth, from the world.
void WorldToView(const render_host::World& world, const ImageView& view, int threads);

}  // namespace python
