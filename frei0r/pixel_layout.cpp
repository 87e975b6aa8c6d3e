// Byte order between frei0r frames and host worlds.
#include "frei0r/pixel_layout.h"

#include <bit>
#include <cstring>

namespace frei0r {
namespace {

// R, G, B, A in memory is, read as a little-endian word, A in the top byte;
// turning the word by 8 bits puts A first in memory.
inline uint32_t RgbaToArgb(uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) return std::rotl(v, 8);
  return std::rotr(v, 8);
}
inline uint32_t ArgbToRgba(uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) return std::rotr(v, 8);
  return std::rotl(v, 8);
}

// Words are copied in and out with memcpy, which the compiler turns into
// plain loads and stores, so that neither buffer is read through a type it
// does not hold.
template <typename Convert>
void ConvertRows(const void* from, void* to, int width, int y0, int y1, Convert convert) noexcept {
  const auto* src = static_cast<const unsigned char*>(from);
  auto* dst = static_cast<unsigned char*>(to);
  const size_t begin = static_cast<size_t>(y0) * static_cast<size_t>(width);
  const size_t end = static_cast<size_t>(y1) * static_cast<size_t>(width);
  for (size_t i = begin; i < end; ++i) {
    uint32_t v;
    std::memcpy(&v, src + 4 * i, 4);
    v = convert(v);
    std::memcpy(dst + 4 * i, &v, 4);
  }
}

}  // namespace

static_assert(sizeof(PF_Pixel) == sizeof(uint32_t));

// World rows are packed (rowbytes is width * 4 at 8 bits), as frei0r's are.
void FrameRowsToWorld(const uint32_t* frame, render_host::World& world, int y0, int y1) noexcept {
  ConvertRows(frame, &world.At8(0, 0), world.width(), y0, y1, RgbaToArgb);
}

void WorldRowsToFrame(const render_host::World& world, uint32_t* frame, int y0, int y1) noexcept {
  ConvertRows(&world.At8(0, 0), frame, world.width(), y0, y1, ArgbToRgba);
}

}  // namespace frei0r
