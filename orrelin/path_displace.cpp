// The displacement pass, written once for both pixel depths: each output
// pixel takes the input layer at its own place shifted by the path's start
// point minus the point along the path that the map's luminance picks.
#include "path_displace.h"

#include <cmath>
#include <cstdint>

#include "params.h"
#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/folds.h"
#include "plugin_api/support/luminance.h"
#include "plugin_api/support/pixel_traits.h"
#include "records.h"

namespace orrelin {
namespace {

// The map position of output pixel (x, y), as 16.16.
// The helpers are inlined into the pixel function: they are its per-pixel
// steps, and a call each would cost as much as some of them.
[[gnu::always_inline]] inline void MapPosition(const PathDisplaceInfo& info, int32_t x, int32_t y,
                                               PF_Fixed* mx, PF_Fixed* my) noexcept {
  switch (info.mapBehaviour) {
    case kMapTile:
      // Anchored at the top-left corner, repeating.
      *mx = plugin_api::FixedFromPixels(plugin_api::TileWrap(x, info.mapWidth));
      *my = plugin_api::FixedFromPixels(plugin_api::TileWrap(y, info.mapHeight));
      break;
    case kMapCenter:
      // Unscaled, the map's centre on the layer's centre.
      *mx = plugin_api::FixedFromPixels(x + (info.mapWidth - info.layerWidth) * 0.5);
      *my = plugin_api::FixedFromPixels(y + (info.mapHeight - info.layerHeight) * 0.5);
      break;
    case kMapStretch:
    default: {
      // Scaled to cover the layer: the pixel's 16.16 position, multiplied
      // first and divided second.
      const double fixedX = static_cast<double>(static_cast<int64_t>(x) * 65536);
      const double fixedY = static_cast<double>(static_cast<int64_t>(y) * 65536);
      *mx = plugin_api::TruncToInt32(fixedX * info.mapWidth / info.layerWidth);
      *my = plugin_api::TruncToInt32(fixedY * info.mapHeight / info.layerHeight);
      break;
    }
  }
}

// The position along the path, in samples, after the path behaviour, and
// the two samples it lies between.
struct PathPosition {
  double pos;
  int64_t i0;
  int64_t i1;
};

[[gnu::always_inline]] inline PathPosition Along(double pos, int64_t n,
                                                 int32_t pathBehaviour) noexcept {
  if (n == 1) return PathPosition{pos, 0, 0};
  const double last = static_cast<double>(n - 1);
  switch (pathBehaviour) {
    case kPathContinue:
      // Past the next-to-last sample the line through the last two carries
      // on beyond the path's end (the weight then exceeds 1).
      if (pos > static_cast<double>(n - 2)) return PathPosition{pos, n - 2, n - 1};
      break;
    case kPathLoop:
      pos = plugin_api::TileWrap(pos, static_cast<double>(n));
      break;
    case kPathPingPong:
      pos = plugin_api::MirrorFold(std::fabs(pos), static_cast<double>(n));
      break;
    case kPathNormalized:
    default:
      pos = std::fmin(pos, last);
      break;
  }
  return PathPosition{pos, plugin_api::TruncToInt64(std::floor(pos)),
                      plugin_api::TruncToInt64(std::ceil(pos))};
}

// The source position on one axis after the layer tiling, as 16.16; a
// position whose 16.16 form does not fit saturates, still outside the layer.
[[gnu::always_inline]] inline PF_Fixed SourceFixed(double u, double size,
                                                   int32_t layerTiling) noexcept {
  switch (layerTiling) {
    case kTilingTile:
      u = plugin_api::TileWrap(u, size);
      break;
    case kTilingMirrored:
      u = plugin_api::MirrorFold(std::fabs(u), size);
      break;
    case kTilingNone:
    default:
      break;
  }
  return plugin_api::FixedFromPixels(u);
}

template <class Pixel>
[[gnu::always_inline]] inline PF_Err Displace(void* refcon, int32_t x, int32_t y,
                                              Pixel* out) noexcept {
  using Traits = plugin_api::PixelTraits<Pixel>;
  const auto& info = *static_cast<const PathDisplaceInfo*>(refcon);
  const PF_InData* inData = info.inData;

  // Map sample; a failure leaves the output pixel as it is.
  PF_Fixed mx = 0;
  PF_Fixed my = 0;
  MapPosition(info, x, y, &mx, &my);
  PF_SampPB mapPB{};
  mapPB.src = &info.mapParam->u.layer;
  Pixel mapPixel{};
  if (Traits::Sample(inData->utils, inData->effect_ref, mx, my, &mapPB, &mapPixel) != PF_Err_NONE) {
    return PF_Err_NONE;
  }

  // Luminance, normalised after the colour sum and again after alpha: 0..1
  // at the integer depths; float channels above 1 give more.
  const double luminance = Traits::Normalize(
      Traits::Normalize(plugin_api::WeightedColourSum(mapPixel)) * mapPixel.alpha);

  // Position along the path in samples: 100 percent is the last sample; dark
  // map areas are held back by the time scale.
  const int64_t n = info.frameInfo->sampleCount;
  double pos =
      ((info.amount - (1.0 - luminance) * info.mapTimeScale) * static_cast<double>(n - 1)) / 100.0;
  if (pos < 0.0) pos = 0.0;
  const PathPosition at = Along(pos, n, info.pathBehaviour);

  // The path point, between the two samples.
  const auto* samples = static_cast<const PathSample*>(*info.sampleTable);
  const double f = at.pos - static_cast<double>(at.i0);
  const double px = (1.0 - f) * samples[at.i0].x + f * samples[at.i1].x;
  const double py = (1.0 - f) * samples[at.i0].y + f * samples[at.i1].y;

  // What lies at the start point is shown at the path point.
  const double dx = info.frameInfo->startX - px;
  const double dy = info.frameInfo->startY - py;
  const PF_Fixed fx = SourceFixed(static_cast<double>(x) + dx, info.layerWidth, info.layerTiling);
  const PF_Fixed fy = SourceFixed(static_cast<double>(y) + dy, info.layerHeight, info.layerTiling);

  // The input sample's code does not matter: the pixel holds what it left.
  Traits::Sample(inData->utils, inData->effect_ref, fx, fy, &info.sampPB, out);
  return PF_Err_NONE;
}

}  // namespace

PF_Err PathDisplace(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel* out) {
  return Displace<PF_Pixel>(refcon, x, y, out);
}

PF_Err PathDisplace16(void* refcon, int32_t x, int32_t y, PF_Pixel16*, PF_Pixel16* out) {
  return Displace<PF_Pixel16>(refcon, x, y, out);
}

PF_Err PathDisplaceFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat*, PF_PixelFloat* out) {
  return Displace<PF_PixelFloat>(refcon, x, y, out);
}

}  // namespace orrelin
