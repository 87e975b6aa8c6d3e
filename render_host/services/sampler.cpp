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

// The bilinear sum separates exactly: with h(r) = (65536-fx) r[ix] + fx r[ix+1]
// for a row r (at most 65536 * 65535, so 32 bits), w00 a + w10 b + w01 c +
// w11 d = (65536-fy) h(row iy) + fy h(row iy+1).
template <class Channel>
inline Channel Vertical(uint32_t top, uint32_t bottom, uint64_t fy) noexcept {
  const uint64_t sum = (65536 - fy) * top + fy * bottom;
  return static_cast<Channel>((sum + (uint64_t{1} << 31)) >> 32);
}

// One row only (fy = 0): (h * 65536 + 2^31) >> 32 = (h + 2^15) >> 16.
template <class Channel>
inline Channel Horizontal(uint32_t h) noexcept {
  return static_cast<Channel>((h + (uint32_t{1} << 15)) >> 16);
}

template <class Pixel>
inline void Blend(const Pixel* r0, const Pixel* r1, int32_t ix, uint32_t fx, uint32_t fy,
                  Pixel* dst) noexcept {
  using Channel = decltype(dst->alpha);
  const uint32_t gx = 65536 - fx;
  const Pixel a = r0[ix], b = r0[ix + 1];
  const uint32_t ta = gx * a.alpha + fx * b.alpha, tr = gx * a.red + fx * b.red;
  const uint32_t tg = gx * a.green + fx * b.green, tb = gx * a.blue + fx * b.blue;
  Pixel out;
  if (fy == 0) {
    out.alpha = Horizontal<Channel>(ta);
    out.red = Horizontal<Channel>(tr);
    out.green = Horizontal<Channel>(tg);
    out.blue = Horizontal<Channel>(tb);
  } else {
    const Pixel c = r1[ix], d = r1[ix + 1];
    out.alpha = Vertical<Channel>(ta, gx * c.alpha + fx * d.alpha, fy);
    out.red = Vertical<Channel>(tr, gx * c.red + fx * d.red, fy);
    out.green = Vertical<Channel>(tg, gx * c.green + fx * d.green, fy);
    out.blue = Vertical<Channel>(tb, gx * c.blue + fx * d.blue, fy);
  }
  *dst = out;
}

// Near the edges: taps outside the world are transparent black.
template <class Pixel>
[[gnu::noinline]] void BilinearEdge(const PF_LayerDef& src, int32_t ix, int32_t iy, uint32_t fx,
                                    uint32_t fy, Pixel* dst) noexcept {
  static const Pixel kClear{};
  const int32_t w = src.width, h = src.height;
  const bool x0In = ix >= 0 && ix < w, x1In = ix + 1 >= 0 && ix + 1 < w;
  const bool y0In = iy >= 0 && iy < h, y1In = iy + 1 >= 0 && iy + 1 < h;
  const Pixel* r0 = y0In ? Row<Pixel>(src, iy) : nullptr;
  const Pixel* r1 = y1In ? Row<Pixel>(src, iy + 1) : nullptr;
  const Pixel quad[4] = {(r0 && x0In) ? r0[ix] : kClear, (r0 && x1In) ? r0[ix + 1] : kClear,
                         (r1 && x0In) ? r1[ix] : kClear, (r1 && x1In) ? r1[ix + 1] : kClear};
  Blend(quad, quad + 2, 0, fx, fy, dst);
}

// A position between pixel centres. Out of line, so that the whole-pixel
// path of the sampler saves no registers; returns 0 so that it is a tail call.
template <class Pixel>
[[gnu::noinline]] PF_Err BlendAt(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y,
                                 Pixel* dst) noexcept {
  const int32_t ix = x >> 16, iy = y >> 16;
  const uint32_t fx = static_cast<uint32_t>(x) & 0xFFFFu;
  const uint32_t fy = static_cast<uint32_t>(y) & 0xFFFFu;
  // The common case: the taps that weigh anything all inside the world (a
  // position on a row needs no row below it).
  if (ix >= 0 && ix < src.width - 1 && iy >= 0 && iy < (fy == 0 ? src.height : src.height - 1)) {
    const Pixel* r0 = Row<Pixel>(src, iy);
    Blend(r0, fy == 0 ? r0 : Row<Pixel>(src, iy + 1), ix, fx, fy, dst);
  } else {
    BilinearEdge(src, ix, iy, fx, fy, dst);
  }
  return PF_Err_NONE;
}

// Returns 0.
template <class Pixel>
[[gnu::always_inline]] inline PF_Err Bilinear(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y,
                                              Pixel* dst) noexcept {
  // Whole-pixel positions weigh one tap by 2^32: the result is that tap.
  if (((x | y) & 0xFFFF) == 0) {
    const uint32_t ix = static_cast<uint32_t>(x >> 16), iy = static_cast<uint32_t>(y >> 16);
    if (ix < static_cast<uint32_t>(src.width) && iy < static_cast<uint32_t>(src.height)) {
      *dst = Row<Pixel>(src, static_cast<int32_t>(iy))[ix];
    } else {
      *dst = Pixel{};
    }
    return PF_Err_NONE;
  }
  return BlendAt(src, x, y, dst);
}

// A sample once the call is counted. Only `src` of the block is read; it
// must be a world of the sampler's depth.
template <class Pixel>
[[gnu::always_inline]] inline PF_Err Fetch(bool deep, PF_Fixed x, PF_Fixed y,
                                           const PF_SampPB* block, Pixel* dst) noexcept {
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
  return Bilinear(*block->src, x, y, dst);
}

// A call that is not tallied on its worker: counted (and maybe failed or
// logged) one by one.
template <class Pixel>
[[gnu::noinline]] PF_Err SampleCounted(Hot hot, bool deep, PF_ProgPtr ref, PF_Fixed x,
                                       PF_Fixed y, const PF_SampPB* block, Pixel* dst) noexcept {
  PF_Err code = PF_Err_NONE;
  if (CountHot(Resolve(ref), hot, &code, x, y)) return code;
  return Fetch(deep, x, y, block, dst);
}

// Both ways end in a tail call, so the common one saves no registers.
template <class Pixel>
[[gnu::always_inline]] inline PF_Err Sample(Hot hot, bool deep, PF_ProgPtr ref, PF_Fixed x,
                                            PF_Fixed y, const PF_SampPB* block,
                                            Pixel* dst) noexcept {
  if (TallyHot(hot)) [[likely]] return Fetch(deep, x, y, block, dst);
  return SampleCounted(hot, deep, ref, x, y, block, dst);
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
