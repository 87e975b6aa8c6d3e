// Pass 2: every output pixel sampled from the input layer at its position
// moved by its vector, with optional smoothing and antialiasing at high
// quality.
#pragma once

#include "plugin_api/pf_api.h"

namespace tessavane {

// Iterate callbacks; refcon is the render's MapDisplaceInfo, whose vector
// field pass 1 has filled. They write `out` only. Return 0 or the first
// sampler error. [worker-thread]
PF_Err DisplaceByVectors8(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) noexcept;
PF_Err DisplaceByVectors16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in,
                           PF_Pixel16* out) noexcept;
PF_Err DisplaceByVectorsFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                              PF_PixelFloat* out) noexcept;

}  // namespace tessavane
