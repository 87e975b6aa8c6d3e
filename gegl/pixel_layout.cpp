// Pixel order and range between babl's buffers and host worlds.
#include "gegl/pixel_layout.h"

#include "media/image_file.h"

namespace gegl {
namespace {

// A 16-bit file's value in an 8-bit world, as image files are read.
constexpr uint8_t File16ToWorld8(uint16_t c16) noexcept {
  // Adding 32767, half the divisor, rounds to the nearest level: 128 gives 65407 / 65535 = 0,
  // while 129 gives 65662 / 65535 = 1. The largest sum, 16744192, fits in 32 bits.
  return static_cast<uint8_t>((uint32_t{c16} * 255u + 32767u) / 65535u);
}
// Lets RowsIn serve the case where source and world are both 8-bit, with nothing to convert.
constexpr uint8_t Same8(uint8_t c) noexcept { return c; }

// The unnamed pointer only picks the overload by pixel type, so RowsIn can pass null; it is never
// read.
PF_Pixel* Row(render_host::World& world, int y, PF_Pixel*) { return &world.At8(0, y); }
PF_Pixel16* Row(render_host::World& world, int y, PF_Pixel16*) { return &world.At16(0, y); }

// Source samples of type T into world pixels of type Pixel through `convert`.
template <typename Pixel, typename T, typename Convert>
void RowsIn(const T* src, int channels, render_host::World& world, int y0, int y1, T opaque,
            Convert convert) noexcept {
  const size_t n = static_cast<size_t>(channels);
  const int width = world.width();
  // Two channels mean grey with alpha, so neither flag can be derived from the other.
  const bool grey = channels <= 2, alpha = channels == 2 || channels == 4;
  for (int y = y0; y < y1; ++y) {
    // `src` is the start of the whole image, not of row y0. Calls over separate row ranges
    // therefore share one buffer and write different rows, which lets ReadWorld split them among
    // workers.
    const T* s = src + static_cast<size_t>(y) * static_cast<size_t>(width) * n;
    Pixel* d = Row(world, y, static_cast<Pixel*>(nullptr));
    for (int x = 0; x < width; ++x, s += n) {
      // Grey must not read s[1]: that is alpha in Y'A, and the next pixel's sample in Y'.
      const T r = s[0], g = grey ? s[0] : s[1], b = grey ? s[0] : s[2];
      // Alpha comes first in a world pixel but last in the source. `opaque` is in source units and
      // goes through `convert` too.
      d[x] = {convert(alpha ? s[n - 1] : opaque), convert(r), convert(g), convert(b)};
    }
  }
}

}  // namespace

void PixelRowsToWorld(const void* pixels, PixelLayout layout, render_host::World& world, int y0,
                      int y1) noexcept {
  // The two depths are independent: a u16 map can be read into an 8-bit world when the input is
  // u8.
  const bool world8 = world.depth() == render_host::Depth::k8;
  if (layout.depth == render_host::Depth::k8) {
    const auto* src = static_cast<const uint8_t*>(pixels);
    if (world8) {
      RowsIn<PF_Pixel>(src, layout.channels, world, y0, y1, uint8_t{255}, Same8);
    } else {
      RowsIn<PF_Pixel16>(src, layout.channels, world, y0, y1, uint8_t{255}, media::File8ToWorld16);
    }
    return;
  }
  const auto* src = static_cast<const uint16_t*>(pixels);
  if (world8) {
    RowsIn<PF_Pixel>(src, layout.channels, world, y0, y1, uint16_t{65535}, File16ToWorld8);
  } else {
    RowsIn<PF_Pixel16>(src, layout.channels, world, y0, y1, uint16_t{65535}, media::File16ToWorld);
  }
}

// World row y lands at row y of `pixels`, so the buffer must be laid out for the whole world even
// when few rows are asked for.
void WorldRowsToPixels(const render_host::World& world, void* pixels, int y0, int y1) noexcept {
  const int width = world.width();
  if (world.depth() == render_host::Depth::k8) {
    auto* dst = static_cast<uint8_t*>(pixels);
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = dst + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
      const PF_Pixel* s = &world.At8(0, y);
      for (int x = 0; x < width; ++x, d += 4) {
        d[0] = s[x].red, d[1] = s[x].green, d[2] = s[x].blue, d[3] = s[x].alpha;
      }
    }
    return;
  }
  auto* dst = static_cast<uint16_t*>(pixels);
  for (int y = y0; y < y1; ++y) {
    uint16_t* d = dst + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    const PF_Pixel16* s = &world.At16(0, y);
    for (int x = 0; x < width; ++x, d += 4) {
      // 16-bit samples need converting back from the world's scale, whereas the 8-bit branch above
      // copies them as they are.
      d[0] = media::WorldToFile16(s[x].red), d[1] = media::WorldToFile16(s[x].green);
      d[2] = media::WorldToFile16(s[x].blue), d[3] = media::WorldToFile16(s[x].alpha);
    }
  }
}

}  // namespace gegl
