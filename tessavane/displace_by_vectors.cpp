#include "displace_by_vectors.h"

#include <cmath>
#include <cstdint>

#include "map_displace_info.h"
#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/folds.h"
#include "plugin_api/support/pixel_traits.h"

namespace tessavane {
namespace {

constexpr double kFullSpreadVariation = 10.0;

// Radius of the smoothing window for the "Smooth Map Layer" popup index.
inline int SmoothingRadius(uint16_t smoothing) noexcept {
  return (smoothing >= 2 && smoothing <= 5) ? smoothing - 1 : 0;
}

struct Vector {
  double dx, dy;
};

template <class Pixel>
PF_Err DisplaceByVectors(const MapDisplaceInfo& info, int32_t x, int32_t y, Pixel* out) noexcept {
  using Traits = plugin_api::PixelTraits<Pixel>;
  using Channel = typename Traits::Channel;

  // Read the record once.
  const PF_InData* const inData = info.inData;
  const PF_UtilCallbacks* const utils = inData->utils;
  const PF_ProgPtr effectRef = inData->effect_ref;
  const PF_SampPB* const block = &info.sampPB;
  const double* const field = info.vectors;
  const bool antialias = info.antialias != 0;
  const int radius = SmoothingRadius(info.smoothing);
  const int32_t width = plugin_api::TruncToInt32(info.layerWidth);
  const int32_t height = plugin_api::TruncToInt32(info.layerHeight);
  const bool high = inData->quality == PF_Quality_HI;

  auto entry = [&](int32_t cx, int32_t cy) noexcept {
    const double* e = field + 2 * (static_cast<int64_t>(cy) * width + cx);
    return Vector{e[0], e[1]};
  };
  const Vector own = entry(x, y);

  // The vector: the mean of the in-field window without the pixel itself at
  // high quality with smoothing, else the pixel's own. The variation that
  // antialiasing needs is gathered in the same scan, when it can be needed.
  Vector v = own;
  double variationX = 0.0, variationY = 0.0;
  bool variationDone = false;
  if (high && radius >= 1) {
    double sumX = 0.0, sumY = 0.0;
    int count = 0;
    if (x - radius >= 0 && x + radius <= width - 1 && y - radius >= 0 && y + radius <= height - 1) {
      // The whole window inside the field: the same cells in the same order,
      // without the edge tests.
      const int64_t rowStep = 2 * static_cast<int64_t>(width);
      for (int i = -radius; i <= radius; ++i) {
        const double* e = field + 2 * (static_cast<int64_t>(y - radius) * width + (x + i));
        for (int j = -radius; j <= radius; ++j, e += rowStep) {
          if (i == 0 && j == 0) continue;
          sumX += e[0];
          sumY += e[1];
        }
      }
      count = (2 * radius + 1) * (2 * radius + 1) - 1;
      // The variation's cells in the order the checked scan visits them.
      if (antialias) {
        for (int i = -1; i <= 1; ++i) {
          for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0) continue;
            const Vector u = entry(x + i, y + j);
            variationX += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dx - u.dx)));
            variationY += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dy - u.dy)));
          }
        }
      }
    } else {
      for (int i = -radius; i <= radius; ++i) {
        const int32_t cx = x + i;
        if (cx < 0 || cx > width - 1) continue;
        for (int j = -radius; j <= radius; ++j) {
          const int32_t cy = y + j;
          if (cy < 0 || cy > height - 1) continue;
          if (i == 0 && j == 0) continue;
          const Vector u = entry(cx, cy);
          sumX += u.dx;
          sumY += u.dy;
          ++count;
          if (antialias && i >= -1 && i <= 1 && j >= -1 && j <= 1) {
            variationX += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dx - u.dx)));
            variationY += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dy - u.dy)));
          }
        }
      }
    }
    variationDone = antialias;
    // With no neighbour in the field (a one-pixel layer) the pixel keeps its own.
    if (count > 0) v = Vector{sumX / count, sumY / count};
  }

  // Source position, mirrored back into the layer.
  const double sx = plugin_api::MirrorFold(std::fabs(static_cast<double>(x) + v.dx), width);
  const double sy = plugin_api::MirrorFold(std::fabs(static_cast<double>(y) + v.dy), height);
  const PF_Fixed fx = plugin_api::FixedFromPixels(sx);
  const PF_Fixed fy = plugin_api::FixedFromPixels(sy);

  if ((v.dx == 0.0 && v.dy == 0.0) || !antialias || !high) {
    return Traits::Sample(utils, effectRef, fx, fy, block, out);
  }

  // Variation of the pixel's own vector against its 3x3 block; differences
  // under one pixel count nothing.
  if (!variationDone) {
    for (int i = -1; i <= 1; ++i) {
      const int32_t cx = x + i;
      if (cx < 0 || cx > width - 1) continue;
      for (int j = -1; j <= 1; ++j) {
        const int32_t cy = y + j;
        if (cy < 0 || cy > height - 1) continue;
        const Vector u = entry(cx, cy);
        variationX += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dx - u.dx)));
        variationY += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dy - u.dy)));
      }
    }
  }

  // Spread and tap weights: a centre-only kernel at no variation, a 3x3 tent
  // at full spread.
  double hx = variationX / kFullSpreadVariation;
  if (hx > 1.0) hx = 1.0;
  double hy = variationY / kFullSpreadVariation;
  if (hy > 1.0) hy = 1.0;
  const double wx = 2.0 * hx;
  const double wy = 2.0 * hy;
  const double wc = wx * wy * 0.25;
  const double divisor = (4.0 + 2.0 * wx) + 2.0 * wy + 4.0 * wc;

  // Taps one pixel around the folded centre, each folded again.
  const PF_Fixed xPlus =
      plugin_api::FixedFromPixels(plugin_api::MirrorFold(std::fabs(sx + 1.0), width));
  const PF_Fixed xMinus =
      plugin_api::FixedFromPixels(plugin_api::MirrorFold(std::fabs(sx - 1.0), width));
  const PF_Fixed yPlus =
      plugin_api::FixedFromPixels(plugin_api::MirrorFold(std::fabs(sy + 1.0), height));
  const PF_Fixed yMinus =
      plugin_api::FixedFromPixels(plugin_api::MirrorFold(std::fabs(sy - 1.0), height));

  struct Tap {
    PF_Fixed x, y;
    double weight;
  };
  const Tap taps[9] = {
      {fx, fy, 4.0},        {xPlus, fy, wx},     {xMinus, fy, wx},
      {fx, yPlus, wy},      {fx, yMinus, wy},    {xPlus, yPlus, wc},
      {xMinus, yMinus, wc}, {xPlus, yMinus, wc}, {xMinus, yPlus, wc},
  };

  // After a failed fetch the remaining taps take what the scratch pixel holds;
  // it starts transparent black so that even a failed first fetch is defined.
  Pixel scratch{};
  PF_Err err = PF_Err_NONE;
  double alpha = 0.0, red = 0.0, green = 0.0, blue = 0.0;
  for (const Tap& tap : taps) {
    if (err == PF_Err_NONE) err = Traits::Sample(utils, effectRef, tap.x, tap.y, block, &scratch);
    alpha += tap.weight * scratch.alpha;
    red += tap.weight * scratch.red;
    green += tap.weight * scratch.green;
    blue += tap.weight * scratch.blue;
  }

  // Truncated, not rounded: the weighted mean stays within the taps' range.
  out->alpha = static_cast<Channel>(plugin_api::TruncToInt32(alpha / divisor));
  out->red = static_cast<Channel>(plugin_api::TruncToInt32(red / divisor));
  out->green = static_cast<Channel>(plugin_api::TruncToInt32(green / divisor));
  out->blue = static_cast<Channel>(plugin_api::TruncToInt32(blue / divisor));
  return err;
}

}  // namespace

PF_Err DisplaceByVectors8(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel* out) noexcept {
  return DisplaceByVectors<PF_Pixel>(*static_cast<const MapDisplaceInfo*>(refcon), x, y, out);
}

PF_Err DisplaceByVectors16(void* refcon, int32_t x, int32_t y, PF_Pixel16*,
                           PF_Pixel16* out) noexcept {
  return DisplaceByVectors<PF_Pixel16>(*static_cast<const MapDisplaceInfo*>(refcon), x, y, out);
}

}  // namespace tessavane
