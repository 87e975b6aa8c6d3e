// Pass 1: one displacement vector per output pixel, from the luminance
// gradient of the map layer around the pixel's map position.
#pragma once

#include "plugin_api/pf_api.h"

namespace tessavane {

struct MapDisplaceInfo;

// Fills the record's per-render stencil step and scale factors from its map
// and layer sizes, map behaviour and inData; before the pass starts.
void PrepareVectorPass(MapDisplaceInfo* info) noexcept;

// Iterate callbacks; refcon is the render's MapDisplaceInfo. They write the
// pixel's element of the vector field and leave the output pixel alone.
// Return 0 or the first sampler error. [worker-thread]
PF_Err RenderVectors8(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) noexcept;
PF_Err RenderVectors16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in,
                       PF_Pixel16* out) noexcept;
PF_Err RenderVectorsFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                          PF_PixelFloat* out) noexcept;

}  // namespace tessavane
