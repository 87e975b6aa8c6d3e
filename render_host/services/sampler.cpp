// subpixel_sample and subpixel_sample16: exact integer bilinear sampling.
//
// ix = x >> 16 (floor), fx = x & 0xFFFF, likewise iy, fy. The four taps
// (ix, iy), (ix+1, iy), (ix, iy+1), (ix+1, iy+1) are weighted in 64 bits by
// (65536-fx)(65536-fy), fx(65536-fy), (65536-fx)fy and fx fy, whose sum is
// 2^32; each channel is (sum of weight * channel + 2^31) >> 32. A tap outside
// the world is transparent black.
#include <cstring>

#include "services.h"

namespace fx::services {
namespace {

template <class Pixel>
const Pixel* Row(const PF_LayerDef& src, int32_t y) noexcept {
  return reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(src.data) +
                                        static_cast<int64_t>(y) * src.rowbytes);
}

template <class Pixel>
void Bilinear(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, Pixel* dst) noexcept {
  const int32_t ix = x >> 16, iy = y >> 16;
  const uint64_t fx = static_cast<uint32_t>(x) & 0xFFFFu;
  const uint64_t fy = static_cast<uint32_t>(y) & 0xFFFFu;
  const int32_t w = src.width, h = src.height;

  // Whole-pixel positions weigh one tap by 2^32: the result is that tap.
  if (fx == 0 && fy == 0) {
    if (ix >= 0 && ix < w && iy >= 0 && iy < h) {
      *dst = Row<Pixel>(src, iy)[ix];
    } else {
      *dst = Pixel{};
    }
    return;
  }

  const uint64_t w00 = (65536 - fx) * (65536 - fy);
  const uint64_t w10 = fx * (65536 - fy);
  const uint64_t w01 = (65536 - fx) * fy;
  const uint64_t w11 = fx * fy;

  // Taps outside the world contribute nothing.
  static const Pixel kClear{};
  const bool x0In = ix >= 0 && ix < w, x1In = ix + 1 >= 0 && ix + 1 < w;
  const bool y0In = iy >= 0 && iy < h, y1In = iy + 1 >= 0 && iy + 1 < h;
  const Pixel* r0 = y0In ? Row<Pixel>(src, iy) : nullptr;
  const Pixel* r1 = y1In ? Row<Pixel>(src, iy + 1) : nullptr;
  const Pixel& c00 = (r0 && x0In) ? r0[ix] : kClear;
  const Pixel& c10 = (r0 && x1In) ? r0[ix + 1] : kClear;
  const Pixel& c01 = (r1 && x0In) ? r1[ix] : kClear;
  const Pixel& c11 = (r1 && x1In) ? r1[ix + 1] : kClear;

  using Channel = decltype(dst->alpha);
  auto mix = [&](Channel a, Channel b, Channel c, Channel d) {
    const uint64_t sum = w00 * a + w10 * b + w01 * c + w11 * d;
    return static_cast<Channel>((sum + (uint64_t{1} << 31)) >> 32);
  };
  Pixel out;
  out.alpha = mix(c00.alpha, c10.alpha, c01.alpha, c11.alpha);
  out.red = mix(c00.red, c10.red, c01.red, c11.red);
  out.green = mix(c00.green, c10.green, c01.green, c11.green);
  out.blue = mix(c00.blue, c10.blue, c01.blue, c11.blue);
  *dst = out;
}

// Only `src` of the block is read; it must be a world of the sampler's depth.
template <class Pixel>
PF_Err Sample(Hot hot, bool deep, PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
              const PF_SampPB* block, Pixel* dst) noexcept {
  PF_Err code = PF_Err_NONE;
  if (CountHot(Resolve(ref), hot, &code, x, y)) return code;
  if (dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (block == nullptr || block->src == nullptr ||
      ((block->src->world_flags & PF_WorldFlag_DEEP) != 0) != deep) {
    *dst = Pixel{};
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (block->src->data == nullptr) {
    *dst = Pixel{};  // no layer: no pixels
    return PF_Err_NONE;
  }
  Bilinear(*block->src, x, y, dst);
  return PF_Err_NONE;
}

}  // namespace

void Bilinear8(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_Pixel* dst) noexcept {
  Bilinear(src, x, y, dst);
}

void Bilinear16(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_Pixel16* dst) noexcept {
  Bilinear(src, x, y, dst);
}

PF_Err SubpixelSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                      PF_Pixel* dst) noexcept {
  return Sample(Hot::kSample8, false, ref, x, y, block, dst);
}

PF_Err SubpixelSample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                        PF_Pixel16* dst) noexcept {
  return Sample(Hot::kSample16, true, ref, x, y, block, dst);
}

}  // namespace fx::services
