// frei0r's RGBA8888 frames (bytes R, G, B, A; rows of width * 4 bytes, top
// row first) to and from the host's 8-bit worlds (bytes A, R, G, B). Both are
// straight alpha, so only the byte order changes. Rows are shared out on the
// TBB workers: at 1080p a serial copy is a good part of the bridge's cost.
#pragma once

#include <cstdint>

#include "render_host/world.h"

namespace fxfrei0r {

// `world` is 8 bits deep and of the frame's size.
void FrameToWorld(const uint32_t* frame, fx::World& world);
void WorldToFrame(const fx::World& world, uint32_t* frame);

}  // namespace fxfrei0r
