// What differs between the three pixel depths, so per-pixel code is written
// once as a template over the pixel type.
#pragma once

#include "plugin_api/pf_callbacks.h"
#include "plugin_api/pf_pixels.h"
#include "plugin_api/suites/pf_iterate_suites.h"
#include "plugin_api/support/fixed_point.h"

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
  // A weighted mean of channels, truncated: it stays within the taps' range.
  static Channel FromMean(double v) noexcept { return static_cast<Channel>(TruncToInt32(v)); }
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
  static Channel FromMean(double v) noexcept { return static_cast<Channel>(TruncToInt32(v)); }
  static PF_Err Sample(const PF_UtilCallbacks* utils, PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                       const PF_SampPB* block, PF_Pixel16* dst) {
    return utils->subpixel_sample16(ref, x, y, block, dst);
  }
};

// Channels are already fractions of full (1.0), and unbounded: nothing to
// divide, and a mean is kept as it is.
template <>
struct PixelTraits<PF_PixelFloat> {
  using Channel = float;
  using IterateSuite = PF_IterateFloatSuite1;
  using IterateFunc = PF_IteratePixelFloatFunc;
  static constexpr int kMax = 1;
  static double Normalize(double v) noexcept { return v; }
  static Channel FromMean(double v) noexcept { return static_cast<Channel>(v); }
  static PF_Err Sample(const PF_UtilCallbacks* utils, PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                       const PF_SampPB* block, PF_PixelFloat* dst) {
    return utils->subpixel_sample_float(ref, x, y, block, dst);
  }
};

}  // namespace plugin_api
