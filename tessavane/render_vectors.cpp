#include "render_vectors.h"

#include <cmath>
#include <cstdint>

#include "params.h"
#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/folds.h"
#include "plugin_api/support/luminance.h"
#include "plugin_api/support/pixel_traits.h"
#include "records.h"

namespace tessavane {
namespace {

constexpr double kDiagonalDivisor = 1.4142135381698608;   // sqrt(2) in single precision
constexpr double kGradientNormaliser = 2.41421358657633;  // 1 + 2 / kDiagonalDivisor
constexpr double kCentreWeightFactor = -2.0;

// a + b on fixed-point positions, saturating instead of overflowing.
inline PF_Fixed ShiftFixed(PF_Fixed a, PF_Fixed b) noexcept {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<PF_Fixed>(sum);
}

// The step scaled by the render's downsampling, in unsigned 32-bit integer
// arithmetic as the host's rationals are applied to fixed-point steps.
inline PF_Fixed DownsampledStep(PF_Fixed step, PF_RationalScale scale) noexcept {
  const uint32_t scaled =
      (static_cast<uint32_t>(step) * static_cast<uint32_t>(scale.num)) / scale.den;
  return static_cast<PF_Fixed>(scaled);
}

// A rational as a double: signed numerator over the denominator taken
// through single precision.
inline double Ratio(PF_RationalScale r) noexcept {
  return static_cast<double>(r.num) / static_cast<double>(static_cast<float>(r.den));
}

template <class Pixel>
PF_Err RenderVectors(const MapDisplaceInfo& info, int32_t x, int32_t y) noexcept {
  using Traits = plugin_api::PixelTraits<Pixel>;

  // Read the record once.
  const PF_InData* const inData = info.inData;
  const PF_UtilCallbacks* const utils = inData->utils;
  const PF_ProgPtr effectRef = inData->effect_ref;
  const double amount = info.amount;
  const double angle = info.angle;
  const double layerWidth = info.layerWidth;
  const double layerHeight = info.layerHeight;
  const double mapWidth = info.mapWidth;
  const double mapHeight = info.mapHeight;
  const double offsetX = info.offsetX;
  const double offsetY = info.offsetY;
  const int32_t rowLength = plugin_api::TruncToInt32(layerWidth);
  double* const element = info.vectors + 2 * (static_cast<int64_t>(y) * rowLength + x);

  // Map position of the stencil, in 16.16; its step is the render's.
  const double xd = static_cast<double>(x);
  const double yd = static_cast<double>(y);
  PF_Fixed xf, yf;
  switch (info.mapBehaviour) {
    case kMapStretch:  // the map scaled onto the layer
      xf = plugin_api::TruncToInt32((xd * 65536.0 * mapWidth) / layerWidth);
      yf = plugin_api::TruncToInt32((yd * 65536.0 * mapHeight) / layerHeight);
      break;
    case kMapTile:  // repeated from the top-left corner, period one less than the map
      xf = plugin_api::FixedFromPixels(plugin_api::TileWrap(xd, mapWidth));
      yf = plugin_api::FixedFromPixels(plugin_api::TileWrap(yd, mapHeight));
      break;
    case kMapCenter:  // one to one, the centres aligned
      xf = plugin_api::FixedFromPixels((mapWidth - layerWidth) * 0.5 + xd);
      yf = plugin_api::FixedFromPixels((mapHeight - layerHeight) * 0.5 + yd);
      break;
    default:  // one to one from the top-left corner
      xf = plugin_api::FixedFromPixels(xd);
      yf = plugin_api::FixedFromPixels(yd);
      break;
  }
  const PF_Fixed dx = info.stencilStepX;
  const PF_Fixed dy = info.stencilStepY;

  // Border pixels take the stencil one step inward; on a one-pixel axis the
  // two shifts cancel.
  if (x == 0) xf = ShiftFixed(xf, dx);
  if (y == 0) yf = ShiftFixed(yf, dy);
  if (xd == layerWidth - 1.0) xf = ShiftFixed(xf, -dx);
  if (yd == layerHeight - 1.0) yf = ShiftFixed(yf, -dy);

  // Every sample lands in one buffer. After a failure no further call is
  // made and the later samples reuse what the buffer holds.
  PF_SampPB block{};
  block.src = &info.mapParam->u.layer;
  Pixel pixel{};
  PF_Err err = PF_Err_NONE;
  auto luminance = [&](PF_Fixed px, PF_Fixed py) noexcept {
    if (err == PF_Err_NONE) err = Traits::Sample(utils, effectRef, px, py, &block, &pixel);
    return plugin_api::RawLuminance(pixel);
  };
  const PF_Fixed xr = ShiftFixed(xf, dx), xl = ShiftFixed(xf, -dx);
  const PF_Fixed yb = ShiftFixed(yf, dy), ya = ShiftFixed(yf, -dy);
  const double right = luminance(xr, yf);
  const double left = luminance(xl, yf);
  const double below = luminance(xf, yb);
  const double above = luminance(xf, ya);
  const double belowRight = luminance(xr, yb) / kDiagonalDivisor;
  const double aboveLeft = luminance(xl, ya) / kDiagonalDivisor;
  const double belowLeft = luminance(xl, yb) / kDiagonalDivisor;
  const double aboveRight = luminance(xr, ya) / kDiagonalDivisor;

  // Isotropic 3x3 gradient.
  const double gx = right - left + belowRight - aboveLeft - belowLeft + aboveRight;
  const double gy = below - above + belowRight - aboveLeft + belowLeft - aboveRight;
  if (gx == 0.0 && gy == 0.0) {
    element[0] = 0.0;
    element[1] = 0.0;
    return err;
  }

  // Normalised to the amount at the operator's largest response.
  const double ax = Traits::Normalize(Traits::Normalize(amount * gx) / kGradientNormaliser);
  const double ay = Traits::Normalize(Traits::Normalize(amount * gy) / kGradientNormaliser);

  // Weighted by the centre's luminance: kept where dark, reversed where bright.
  const double c = Traits::Normalize(Traits::Normalize(luminance(xf, yf)));
  double vx = ax + (c * ax) * kCentreWeightFactor;
  double vy = ay + (c * ay) * kCentreWeightFactor;

  if (angle != 0.0) {
    const double cosine = utils->ansi.cos(angle);
    const double sine = utils->ansi.sin(angle);
    const double rx = cosine * vx - sine * vy;
    const double ry = sine * vx + cosine * vy;
    vx = rx;
    vy = ry;
  }

  // Into output pixels: downsampling, and the pixel aspect ratio horizontally.
  vx = info.downsampleX * (info.pixelAspect * vx);
  vy = info.downsampleY * vy;

  // Offset term, scaled by the whole-pixel part of each component.
  element[0] = vx - std::fabs(static_cast<double>(plugin_api::TruncToInt32(vx))) * offsetX;
  element[1] = vy - std::fabs(static_cast<double>(plugin_api::TruncToInt32(vy))) * offsetY;
  return err;
}

}  // namespace

void PrepareVectorPass(MapDisplaceInfo* info) noexcept {
  const PF_InData* const inData = info->inData;
  PF_Fixed stepX = 65536, stepY = 65536;
  if (info->mapBehaviour == kMapStretch) {  // one map step per layer pixel
    stepX = plugin_api::TruncToInt32((info->mapWidth * 65536.0) / info->layerWidth);
    stepY = plugin_api::TruncToInt32((info->mapHeight * 65536.0) / info->layerHeight);
  }
  info->stencilStepX = DownsampledStep(stepX, inData->downsample_x);
  info->stencilStepY = DownsampledStep(stepY, inData->downsample_y);
  info->downsampleX = Ratio(inData->downsample_x);
  info->downsampleY = Ratio(inData->downsample_y);
  info->pixelAspect = Ratio(inData->pixel_aspect_ratio);
}

PF_Err RenderVectors8(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel*) noexcept {
  return RenderVectors<PF_Pixel>(*static_cast<const MapDisplaceInfo*>(refcon), x, y);
}

PF_Err RenderVectors16(void* refcon, int32_t x, int32_t y, PF_Pixel16*, PF_Pixel16*) noexcept {
  return RenderVectors<PF_Pixel16>(*static_cast<const MapDisplaceInfo*>(refcon), x, y);
}

PF_Err RenderVectorsFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat*,
                          PF_PixelFloat*) noexcept {
  return RenderVectors<PF_PixelFloat>(*static_cast<const MapDisplaceInfo*>(refcon), x, y);
}

}  // namespace tessavane
