// copy and copy_hq of "PF World Transform Suite". Worlds of the same size give
// an exact copy; others the top-left anchored overlap, the rest transparent.
#include <algorithm>
#include <cstring>

#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

// Shared body of Copy and CopyHq, which differ only in the service name they count under. Only
// whole worlds are copied: a non-null rectangle is refused with 516, as is a destination without
// pixels.
PF_Err CopyWorld(ServiceName service, PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                 const PF_LRect* src_r, const PF_LRect* dst_r) noexcept {
  if (const PF_Err refused = StartCall(ref, service).Refusal()) return refused;
  if (!Present(src, dst) || dst->data == nullptr || src_r != nullptr || dst_r != nullptr) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // The destination sets the depth, as a source without pixels is cleared below before its own
  // flags are read.
  const Depth depth = DepthOfFlags(dst->world_flags);
  const size_t pixelBytes = PixelBytes(depth);
  auto dstRow = [&](int32_t y) {
    // Widened before multiplying, so that a row offset past 2^31 does not overflow.
    return static_cast<uint8_t*>(dst->data) + static_cast<int64_t>(y) * dst->rowbytes;
  };
  // Covers the pixels only, so row padding is left as it was; a negative width counts as 0 instead
  // of wrapping to a huge size.
  const size_t dstRowBytes = pixelBytes * static_cast<size_t>(std::max(dst->width, 0));
  // A layer without pixels copies as transparent.
  if (src->data == nullptr) {
    for (int32_t y = 0; y < dst->height; ++y) std::memset(dstRow(y), 0, dstRowBytes);
    return PF_Err_NONE;
  }
  if (DepthOfFlags(src->world_flags) != depth) return PF_Err_BAD_CALLBACK_PARAM;
  // The same buffer is left untouched, since memcpy must not be given overlapping ranges.
  if (src->data == dst->data) return PF_Err_NONE;

  const int32_t w = std::min(src->width, dst->width);
  const int32_t h = std::min(src->height, dst->height);
  const size_t copyBytes = pixelBytes * static_cast<size_t>(std::max(w, 0));
  // A 3x2 source into a 5x4 destination: rows 0 and 1 take 3 pixels and clear 2, rows 2 and 3 are
  // cleared whole.
  for (int32_t y = 0; y < dst->height; ++y) {
    uint8_t* out = dstRow(y);
    if (y < h) {
      std::memcpy(out,
                  static_cast<const uint8_t*>(src->data) + static_cast<int64_t>(y) * src->rowbytes,
                  copyBytes);
      // Cannot wrap, as w is at most the destination's width.
      std::memset(out + copyBytes, 0, dstRowBytes - copyBytes);
    } else {
      std::memset(out, 0, dstRowBytes);
    }
  }
  return PF_Err_NONE;
}

}  // namespace

PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, const PF_LRect* src_r,
            const PF_LRect* dst_r) noexcept {
  return CopyWorld("copy", ref, src, dst, src_r, dst_r);
}

PF_Err CopyHq(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, const PF_LRect* src_r,
              const PF_LRect* dst_r) noexcept {
  return CopyWorld("copy_hq", ref, src, dst, src_r, dst_r);
}

PF_Err ReservedOperation(PF_ProgPtr, PF_EffectWorld*, PF_EffectWorld*, const PF_LRect*,
                         const PF_LRect*) noexcept {
  return PF_Err_INVALID_INDEX;
}

}  // namespace render_host::services
