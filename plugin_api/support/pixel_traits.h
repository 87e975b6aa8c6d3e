// What differs between the two pixel depths, so per-pixel code is written
// once as a template over the pixel type.
#pragma once

#include "plugin_api/pf_callbacks.h"
#include "plugin_api/pf_pixels.h"
#include "plugin_api/suites/pf_iterate_suites.h"

namespace plugin_api {

template <class Pixel>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel> {
  using Channel = uint8_t;
  using IterateSuite = PF_Iterate8Suite1;
  using IterateFunc = PF_IteratePixel8Func;
  static constexpr int kMax = 255;
  // v / S, as the 8-bit code writes it.
  static double Normalize(double v) noexcept { return v / 255.0; }
  static PF_Err Sample(const PF_UtilCallbacks* utils, PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                       const PF_SampPB* block, PF_Pixel* dst) {
    return utils->subpixel_sample(ref, x, y, block, dst);
  }
};

template <>
struct PixelTraits<PF_Pixel16> {
  using Channel = uint16_t;
  using IterateSuite = PF_Iterate16Suite1;
  using IterateFunc = PF_IteratePixel16Func;
  static constexpr int kMax = 32768;
  // v * 2^-15, as the 16-bit code writes it (equal to v / 32768).
  static double Normalize(double v) noexcept { return v * 3.0517578125e-05; }
  static PF_Err Sample(const PF_UtilCallbacks* utils, PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                       const PF_SampPB* block, PF_Pixel16* dst) {
    return utils->subpixel_sample16(ref, x, y, block, dst);
  }
};

}  // namespace plugin_api
