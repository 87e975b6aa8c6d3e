// frei0r's RGBA8888 frames (bytes R, G, B, A; rows of width * 4 bytes, top
// row first) to and from the host's 8-bit worlds (bytes A, R, G, B), rows
// [y0, y1) at a time so that callers can share the rows out. Both are
// straight alpha, so only the byte order changes.
#pragma once

#include <cstdint>

#include "render_host/world.h"

namespace frei0r {

// `world` is 8 bits deep and of the frame's size.
void FrameRowsToWorld(const uint32_t* frame, render_host::World& world, int y0, int y1) noexcept;
void WorldRowsToFrame(const render_host::World& world, uint32_t* frame, int y0, int y1) noexcept;

}  // namespace frei0r
