// Folding positions back onto an axis of n positions (span m = n - 1).
#pragma once

#include <cmath>

#include "fixed_point.h"

namespace plugin_api {

// Wraps v with period m = n - 1 (not n): with n = 100, 99 stays, 100 becomes
// 1, 198 becomes 0 and -3 becomes 96. A v inside [0, m] is returned as it is.
// On an axis of one position (m = 0) every v folds to 0.
inline double TileWrap(double v, double n) noexcept {
  const double m = n - 1.0;
  if (v >= 0.0 && v <= m) return v;
  if (!(m > 0.0)) return 0.0;
  const double q = v / m;
  const int32_t k = TruncToInt32(std::floor(q));
  return (q - k) * m;
}

// Mirrors p >= 0 at 0 and at m = n - 1, period 2m: with n = 100, 101 becomes
// 97 and 200 becomes 2. Callers pass the absolute value of a position. On an
// axis of one position every p folds to 0.
inline double MirrorFold(double p, double n) noexcept {
  const double m = n - 1.0;
  if (!(p > m)) return p;
  if (!(m > 0.0)) return 0.0;
  const double q = p / m;
  const int32_t k = TruncToInt32(std::floor(q));
  p = (q - k) * m;
  if (k & 1) p = m - p;
  return p;
}

}  // namespace plugin_api
