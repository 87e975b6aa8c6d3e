// Conversions from doubles to host integers: truncation toward zero with
// saturation, so that no out-of-range value is undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "plugin_api/pf_basic_types.h"

namespace plugin_api {

// trunc(v) as a signed 32-bit integer; values beyond the range saturate and
// NaN gives 0.
inline int32_t TruncToInt32(double v) noexcept {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// trunc(v) as a signed 64-bit integer, saturating; NaN gives 0.
inline int64_t TruncToInt64(double v) noexcept {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// A position in pixels as host 16.16: pixels * 65536 truncated toward zero.
inline PF_Fixed FixedFromPixels(double pixels) noexcept { return TruncToInt32(pixels * 65536.0); }

// A PF_Fixed (pixels, degrees or percent) as a double, exactly: f * 2^-16.
inline double DoubleFromFixed(PF_Fixed f) noexcept {
  return static_cast<double>(f) * 1.52587890625e-05;
}

// Whether v's 16.16 form fits a PF_Fixed without saturating.
inline bool FitsFixed(double v) noexcept {
  return std::isfinite(v) && std::fabs(v * 65536.0) < 2147483647.0;
}

}  // namespace plugin_api
