// The largest image read, in pixels, checked from a file's header before
// any pixel is allocated, and with it the longest path an effect follows
// (path_bound.h). The default is what 16 GB of 16-bit worlds (or half the
// machine's memory, when less) allow four worlds of: input, output, a layer
// and the next frame's input read ahead.
#pragma once

#include <cstdint>

namespace core {

uint64_t DefaultMaxPixels();
// 0 goes back to the default.
void SetMaxPixels(uint64_t pixels);
uint64_t MaxPixels();

}  // namespace core
