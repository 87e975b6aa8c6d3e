// The displacement pass: one call per output pixel, from the host's iterate
// service, with the render's PathDisplaceInfo as reference value.
#pragma once

#include "plugin_api/pf_api.h"

namespace orrelin {

// Fill `out` with the input layer sampled at (x, y) shifted by the path's
// start point minus the point the map's luminance picks along the path. `in`
// is not read. Always 0: a failing map sample leaves `out` as it is.
// [worker-thread]
PF_Err PathDisplace(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out);
PF_Err PathDisplace16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err PathDisplaceFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out);

}  // namespace orrelin
