// Pass 2, written once for both pixel depths: the pixel's vector (its own, or
// the mean of a window around it), the source position it points at, and one
// sample there or, with antialiasing at high quality, a 3x3 kernel spread by
// how much the vectors around the pixel differ.
#include "displace_by_vectors.h"

#include <cmath>
#include <cstdint>

#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/folds.h"
#include "plugin_api/support/pixel_traits.h"
#include "records.h"

namespace tessavane {
namespace {

constexpr double kFullSpreadVariation = 10.0;

// The helpers below are the pixel function's steps, inlined into it: each
// keeps the operations it takes over in their order, so the bits do not
// depend on where a step begins.

// Radius of the smoothing window for the "Smooth Map Layer" popup index.
[[gnu::always_inline]] inline int SmoothingRadius(uint16_t smoothing) noexcept {
  return (smoothing >= 2 && smoothing <= 5) ? smoothing - 1 : 0;
}

struct Vector {
  double dx, dy;
};

// The frame's vector field, W x H elements of (dx, dy).
struct Field {
  const double* elements;
  int32_t width, height;

  [[gnu::always_inline]] Vector At(int32_t cx, int32_t cy) const noexcept {
    const double* e = elements + 2 * (static_cast<int64_t>(cy) * width + cx);
    return Vector{e[0], e[1]};
  }
};

// Adds |own - u| on each axis, truncated to whole pixels, to `variation`:
// differences under one pixel count nothing.
[[gnu::always_inline]] inline void AddVariation(const Vector& own, const Vector& u,
                                                Vector* variation) noexcept {
  variation->dx += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dx - u.dx)));
  variation->dy += std::fabs(static_cast<double>(plugin_api::TruncToInt32(own.dy - u.dy)));
}

// The sum of a smoothing window without its centre, and how many cells it
// took.
struct WindowSum {
  double sumX = 0.0, sumY = 0.0;
  int count = 0;
};

// The window wholly inside the field: the same cells in the same order as
// the checked scan, without the edge tests. The variation's cells follow,
// in the order the checked scan visits them.
[[gnu::always_inline]] inline WindowSum SumInsideWindow(const Field& field, int32_t x, int32_t y,
                                                        int radius, bool antialias,
                                                        const Vector& own,
                                                        Vector* variation) noexcept {
  WindowSum window;
  const int64_t rowStep = 2 * static_cast<int64_t>(field.width);
  for (int i = -radius; i <= radius; ++i) {
    const double* e =
        field.elements + 2 * (static_cast<int64_t>(y - radius) * field.width + (x + i));
    for (int j = -radius; j <= radius; ++j, e += rowStep) {
      if (i == 0 && j == 0) continue;
      window.sumX += e[0];
      window.sumY += e[1];
    }
  }
  window.count = (2 * radius + 1) * (2 * radius + 1) - 1;
  if (antialias) {
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) {
        if (i == 0 && j == 0) continue;
        AddVariation(own, field.At(x + i, y + j), variation);
      }
    }
  }
  return window;
}

// The window clipped to the field, gathering the variation of its inner
// 3x3 cells in the same scan when antialiasing needs it.
[[gnu::always_inline]] inline WindowSum SumClippedWindow(const Field& field, int32_t x, int32_t y,
                                                         int radius, bool antialias,
                                                         const Vector& own,
                                                         Vector* variation) noexcept {
  WindowSum window;
  for (int i = -radius; i <= radius; ++i) {
    const int32_t cx = x + i;
    if (cx < 0 || cx > field.width - 1) continue;
    for (int j = -radius; j <= radius; ++j) {
      const int32_t cy = y + j;
      if (cy < 0 || cy > field.height - 1) continue;
      if (i == 0 && j == 0) continue;
      const Vector u = field.At(cx, cy);
      window.sumX += u.dx;
      window.sumY += u.dy;
      ++window.count;
      if (antialias && i >= -1 && i <= 1 && j >= -1 && j <= 1) AddVariation(own, u, variation);
    }
  }
  return window;
}

// The mean of the in-field window around (x, y) without the pixel itself;
// with no neighbour in the field (a one-pixel layer) the pixel's own vector.
[[gnu::always_inline]] inline Vector SmoothedVector(const Field& field, int32_t x, int32_t y,
                                                    int radius, bool antialias, const Vector& own,
                                                    Vector* variation) noexcept {
  const bool inside = x - radius >= 0 && x + radius <= field.width - 1 && y - radius >= 0 &&
                      y + radius <= field.height - 1;
  const WindowSum window = inside
                               ? SumInsideWindow(field, x, y, radius, antialias, own, variation)
                               : SumClippedWindow(field, x, y, radius, antialias, own, variation);
  if (window.count == 0) return own;
  return Vector{window.sumX / window.count, window.sumY / window.count};
}

// Variation of the pixel's own vector against its in-field 3x3 block.
[[gnu::always_inline]] inline Vector BlockVariation(const Field& field, int32_t x, int32_t y,
                                                    const Vector& own) noexcept {
  Vector variation{0.0, 0.0};
  for (int i = -1; i <= 1; ++i) {
    const int32_t cx = x + i;
    if (cx < 0 || cx > field.width - 1) continue;
    for (int j = -1; j <= 1; ++j) {
      const int32_t cy = y + j;
      if (cy < 0 || cy > field.height - 1) continue;
      AddVariation(own, field.At(cx, cy), &variation);
    }
  }
  return variation;
}

// A position folded back into [0, size - 1] by mirroring, as 16.16.
[[gnu::always_inline]] inline PF_Fixed FoldedFixed(double p, int32_t size) noexcept {
  return plugin_api::FixedFromPixels(plugin_api::MirrorFold(std::fabs(p), size));
}

// The antialiasing kernel's weights: a centre-only kernel at no variation,
// a 3x3 tent at full spread.
struct Kernel {
  double wx, wy, wc;
  double divisor;
};

[[gnu::always_inline]] inline Kernel SpreadKernel(const Vector& variation) noexcept {
  double hx = variation.dx / kFullSpreadVariation;
  if (hx > 1.0) hx = 1.0;
  double hy = variation.dy / kFullSpreadVariation;
  if (hy > 1.0) hy = 1.0;
  const double wx = 2.0 * hx;
  const double wy = 2.0 * hy;
  const double wc = wx * wy * 0.25;
  return Kernel{wx, wy, wc, (4.0 + 2.0 * wx) + 2.0 * wy + 4.0 * wc};
}

// The kernel's nine taps one pixel around the folded centre (sx, sy), each
// folded again, their weighted mean written to `out`.
template <class Pixel>
[[gnu::always_inline]] inline PF_Err SampleKernel(const PF_InData* inData, const PF_SampPB* block,
                                                  double sx, double sy, PF_Fixed fx, PF_Fixed fy,
                                                  int32_t width, int32_t height,
                                                  const Kernel& kernel, Pixel* out) noexcept {
  using Traits = plugin_api::PixelTraits<Pixel>;

  const PF_Fixed xPlus = FoldedFixed(sx + 1.0, width);
  const PF_Fixed xMinus = FoldedFixed(sx - 1.0, width);
  const PF_Fixed yPlus = FoldedFixed(sy + 1.0, height);
  const PF_Fixed yMinus = FoldedFixed(sy - 1.0, height);

  struct Tap {
    PF_Fixed x, y;
    double weight;
  };
  const double wx = kernel.wx, wy = kernel.wy, wc = kernel.wc;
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
    if (err == PF_Err_NONE) {
      err = Traits::Sample(inData->utils, inData->effect_ref, tap.x, tap.y, block, &scratch);
    }
    alpha += tap.weight * scratch.alpha;
    red += tap.weight * scratch.red;
    green += tap.weight * scratch.green;
    blue += tap.weight * scratch.blue;
  }

  // Integer channels truncated, not rounded: the weighted mean stays within
  // the taps' range. Float ones keep it.
  out->alpha = Traits::FromMean(alpha / kernel.divisor);
  out->red = Traits::FromMean(red / kernel.divisor);
  out->green = Traits::FromMean(green / kernel.divisor);
  out->blue = Traits::FromMean(blue / kernel.divisor);
  return err;
}

template <class Pixel>
PF_Err DisplaceByVectors(const MapDisplaceInfo& info, int32_t x, int32_t y, Pixel* out) noexcept {
  using Traits = plugin_api::PixelTraits<Pixel>;

  // Read the record once.
  const PF_InData* const inData = info.inData;
  const Field field{info.vectors, plugin_api::TruncToInt32(info.layerWidth),
                    plugin_api::TruncToInt32(info.layerHeight)};
  const bool antialias = info.antialias != 0;
  const int radius = SmoothingRadius(info.smoothing);
  const bool high = inData->quality == PF_Quality_HI;
  const Vector own = field.At(x, y);

  // The vector: smoothed at high quality, else the pixel's own. The
  // variation that antialiasing needs is gathered in the same scan.
  Vector v = own;
  Vector variation{0.0, 0.0};
  const bool smoothed = high && radius >= 1;
  if (smoothed) v = SmoothedVector(field, x, y, radius, antialias, own, &variation);

  // Source position, mirrored back into the layer.
  const double sx = plugin_api::MirrorFold(std::fabs(static_cast<double>(x) + v.dx), field.width);
  const double sy = plugin_api::MirrorFold(std::fabs(static_cast<double>(y) + v.dy), field.height);
  const PF_Fixed fx = plugin_api::FixedFromPixels(sx);
  const PF_Fixed fy = plugin_api::FixedFromPixels(sy);

  if ((v.dx == 0.0 && v.dy == 0.0) || !antialias || !high) {
    return Traits::Sample(inData->utils, inData->effect_ref, fx, fy, &info.sampPB, out);
  }

  if (!smoothed) variation = BlockVariation(field, x, y, own);
  return SampleKernel(inData, &info.sampPB, sx, sy, fx, fy, field.width, field.height,
                      SpreadKernel(variation), out);
}

}  // namespace

PF_Err DisplaceByVectors8(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel* out) noexcept {
  return DisplaceByVectors<PF_Pixel>(*static_cast<const MapDisplaceInfo*>(refcon), x, y, out);
}

PF_Err DisplaceByVectors16(void* refcon, int32_t x, int32_t y, PF_Pixel16*,
                           PF_Pixel16* out) noexcept {
  return DisplaceByVectors<PF_Pixel16>(*static_cast<const MapDisplaceInfo*>(refcon), x, y, out);
}

PF_Err DisplaceByVectorsFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat*,
                              PF_PixelFloat* out) noexcept {
  return DisplaceByVectors<PF_PixelFloat>(*static_cast<const MapDisplaceInfo*>(refcon), x, y, out);
}

}  // namespace tessavane
