// subpixel_sample and subpixel_sample16: exact integer bilinear sampling;
// subpixel_sample_float: the same taps and weights in float arithmetic.
//
// ix = x >> 16 (floor), fx = x & 0xFFFF, likewise iy, fy. The four taps
// (ix, iy), (ix+1, iy), (ix, iy+1), (ix+1, iy+1) are weighted in 64 bits by
// (65536-fx)(65536-fy), fx(65536-fy), (65536-fx)fy and fx fy, whose sum is
// 2^32; each channel is (sum of weight * channel + 2^31) >> 32. A tap outside
// the world is transparent black.
//
// Float channels: with wx = fx / 65536 and wy = fy / 65536 (both exact),
// h(r) = (1-wx) r[ix] + wx r[ix+1] per row and the result (1-wy) h(row iy) +
// wy h(row iy+1), rounded as float operations round and never clamped.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services.h"

namespace render_host::services {
namespace {

template <class Pixel>
const Pixel* Row(const PF_LayerDef& src, int32_t y) noexcept {
  return reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(src.data) +
                                        static_cast<int64_t>(y) * src.rowbytes);
}

// The bilinear sum separates exactly: with h(r) = (65536-fx) r[ix] + fx r[ix+1]
// for a row r (at most 65536 * 32768, so 32 bits), w00 a + w10 b + w01 c +
// w11 d = (65536-fy) h(row iy) + fy h(row iy+1); on one row (fy = 0),
// (h * 65536 + 2^31) >> 32 = (h + 2^15) >> 16.
#if defined(__SSE2__)

// The four channels at once. Two adjacent pixels become eight 16-bit lanes,
// a's channels then b's (channels are at most 32768).
inline __m128i PairLanes(const PF_Pixel* p) noexcept {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
inline __m128i PairLanes(const PF_Pixel16* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// h = (65536-fx) a + fx b in four 32-bit lanes, formed as (a << 16) - fx a +
// fx b since 65536 - fx does not fit 16 bits; each fx c is exact from the
// low and high halves of a 16 x 16-bit product.
inline __m128i HorizontalLanes(__m128i pair, __m128i fx) noexcept {
  const __m128i lo = _mm_mullo_epi16(pair, fx);
  const __m128i hi = _mm_mulhi_epu16(pair, fx);
  const __m128i fa = _mm_unpacklo_epi16(lo, hi);
  const __m128i fb = _mm_unpackhi_epi16(lo, hi);
  const __m128i a = _mm_unpacklo_epi16(_mm_setzero_si128(), pair);  // a << 16
  return _mm_add_epi32(_mm_sub_epi32(a, fa), fb);
}

// ((65536-fy) top + fy bottom + 2^31) >> 32 per lane, in 64-bit products:
// channels 0 and 2 in the even lanes, 1 and 3 in the odd ones.
inline __m128i VerticalLanes(__m128i top, __m128i bottom, uint32_t fy) noexcept {
  const __m128i gy = _mm_set1_epi32(static_cast<int32_t>(65536 - fy));
  const __m128i fyv = _mm_set1_epi32(static_cast<int32_t>(fy));
  const __m128i half = _mm_set1_epi64x(int64_t{1} << 31);
  const __m128i even =
      _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(top, gy), _mm_mul_epu32(bottom, fyv)), half);
  const __m128i odd = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(top, 32), gy),
                                                  _mm_mul_epu32(_mm_srli_epi64(bottom, 32), fyv)),
                                    half);
  return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

inline void StoreLanes(__m128i v, PF_Pixel* dst) noexcept {
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
  std::memcpy(dst, &bytes, sizeof *dst);
}
// Values up to 32768 pass the signed pack shifted down by 32768.
inline void StoreLanes(__m128i v, PF_Pixel16* dst) noexcept {
  const __m128i shifted = _mm_sub_epi32(v, _mm_set1_epi32(32768));
  const __m128i packed = _mm_xor_si128(_mm_packs_epi32(shifted, shifted),
                                       _mm_set1_epi16(static_cast<int16_t>(0x8000)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
}

inline void Blend(const PF_PixelFloat* r0, const PF_PixelFloat* r1, int32_t ix, uint32_t fx,
                  uint32_t fy, PF_PixelFloat* dst) noexcept {
  const float wx = static_cast<float>(fx) * (1.0f / 65536.0f);
  const __m128 gxv = _mm_set1_ps(1.0f - wx), wxv = _mm_set1_ps(wx);
  auto row = [&](const PF_PixelFloat* r) noexcept {
    const float* p = &r[ix].alpha;
    return _mm_add_ps(_mm_mul_ps(gxv, _mm_loadu_ps(p)), _mm_mul_ps(wxv, _mm_loadu_ps(p + 4)));
  };
  __m128 v = row(r0);
  if (fy != 0) {
    const float wy = static_cast<float>(fy) * (1.0f / 65536.0f);
    v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - wy), v), _mm_mul_ps(_mm_set1_ps(wy), row(r1)));
  }
  _mm_storeu_ps(&dst->alpha, v);
}

template <class Pixel>
inline void Blend(const Pixel* r0, const Pixel* r1, int32_t ix, uint32_t fx, uint32_t fy,
                  Pixel* dst) noexcept {
  const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fx));
  const __m128i top = HorizontalLanes(PairLanes(r0 + ix), f);
  if (fy == 0) {
    StoreLanes(_mm_srli_epi32(_mm_add_epi32(top, _mm_set1_epi32(1 << 15)), 16), dst);
  } else {
    StoreLanes(VerticalLanes(top, HorizontalLanes(PairLanes(r1 + ix), f), fy), dst);
  }
}

#else

inline void Blend(const PF_PixelFloat* r0, const PF_PixelFloat* r1, int32_t ix, uint32_t fx,
                  uint32_t fy, PF_PixelFloat* dst) noexcept {
  const float wx = static_cast<float>(fx) * (1.0f / 65536.0f), gx = 1.0f - wx;
  const PF_PixelFloat a = r0[ix], b = r0[ix + 1];
  PF_PixelFloat out{gx * a.alpha + wx * b.alpha, gx * a.red + wx * b.red,
                    gx * a.green + wx * b.green, gx * a.blue + wx * b.blue};
  if (fy != 0) {
    const float wy = static_cast<float>(fy) * (1.0f / 65536.0f), gy = 1.0f - wy;
    const PF_PixelFloat c = r1[ix], d = r1[ix + 1];
    out.alpha = gy * out.alpha + wy * (gx * c.alpha + wx * d.alpha);
    out.red = gy * out.red + wy * (gx * c.red + wx * d.red);
    out.green = gy * out.green + wy * (gx * c.green + wx * d.green);
    out.blue = gy * out.blue + wy * (gx * c.blue + wx * d.blue);
  }
  *dst = out;
}

template <class Channel>
inline Channel Vertical(uint32_t top, uint32_t bottom, uint64_t fy) noexcept {
  const uint64_t sum = (65536 - fy) * top + fy * bottom;
  return static_cast<Channel>((sum + (uint64_t{1} << 31)) >> 32);
}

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

#endif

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
[[gnu::always_inline]] inline PF_Err Fetch(Depth depth, PF_Fixed x, PF_Fixed y,
                                           const PF_SampPB* block, Pixel* dst) noexcept {
  if (dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  constexpr int32_t kDepthFlags = PF_WorldFlag_DEEP | PF_WorldFlag_FLOAT;
  if (block == nullptr || block->src == nullptr ||
      (block->src->world_flags & kDepthFlags) != WorldFlags(depth)) {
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
[[gnu::noinline]] PF_Err SampleCounted(Hot hot, Depth depth, PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                                       const PF_SampPB* block, Pixel* dst) noexcept {
  PF_Err code = PF_Err_NONE;
  if (CountHot(Resolve(ref), hot, &code, x, y)) return code;
  return Fetch(depth, x, y, block, dst);
}

// Both ways end in a tail call, so the common one saves no registers.
template <class Pixel>
[[gnu::always_inline]] inline PF_Err Sample(Hot hot, Depth depth, PF_ProgPtr ref, PF_Fixed x,
                                            PF_Fixed y, const PF_SampPB* block,
                                            Pixel* dst) noexcept {
  if (TallyHot(hot)) [[likely]]
    return Fetch(depth, x, y, block, dst);
  return SampleCounted(hot, depth, ref, x, y, block, dst);
}

}  // namespace

void Bilinear8(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_Pixel* dst) noexcept {
  Bilinear(src, x, y, dst);
}

void Bilinear16(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_Pixel16* dst) noexcept {
  Bilinear(src, x, y, dst);
}

void BilinearFloat(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_PixelFloat* dst) noexcept {
  Bilinear(src, x, y, dst);
}

PF_Err SubpixelSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                      PF_Pixel* dst) noexcept {
  return Sample(Hot::kSample8, Depth::k8, ref, x, y, block, dst);
}

PF_Err SubpixelSample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                        PF_Pixel16* dst) noexcept {
  return Sample(Hot::kSample16, Depth::k16, ref, x, y, block, dst);
}

PF_Err SubpixelSampleFloat(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                           PF_PixelFloat* dst) noexcept {
  return Sample(Hot::kSampleFloat, Depth::kFloat, ref, x, y, block, dst);
}

}  // namespace render_host::services
