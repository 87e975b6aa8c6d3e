// Map luminance: the weighted colour sum on raw channel values. Callers
// multiply by alpha and normalise in the order their algorithm fixes.
#pragma once

#include "plugin_api/pf_pixels.h"

namespace plugin_api {

constexpr double kLumaRed = 0.299;
constexpr double kLumaGreen = 0.587;
constexpr double kLumaBlue = 0.114;

// (0.299 R + 0.587 G) + 0.114 B, summed left to right.
template <class Pixel>
inline double WeightedColourSum(const Pixel& p) noexcept {
  return (kLumaRed * p.red + kLumaGreen * p.green) + kLumaBlue * p.blue;
}

// The weighted sum times alpha: a transparent pixel counts as black.
template <class Pixel>
inline double RawLuminance(const Pixel& p) noexcept {
  return WeightedColourSum(p) * p.alpha;
}

}  // namespace plugin_api
