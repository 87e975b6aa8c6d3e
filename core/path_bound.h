// The longest mask a path parameter may follow. An effect that walks a path
// keeps a table of points along it (Orrelin's, core/orrelin.h: 160 bytes a
// pixel of length), so the table follows from the length and is bounded
// with the images' memory: --max-pixels' four 16-bit worlds are 32 bytes a
// pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render_host/mask.h"

namespace core {

double MaxPathLength();

// Throws ToolError (exit 1) when mask `number` (from 1) of `masks` is
// longer at `seconds` than MaxPathLength(), naming it by `labels[number-1]`
// with its length and the frame. Numbers out of range are left to the
// parameter's own check.
void CheckPathLength(const std::vector<render_host::Mask>& masks,
                     const std::vector<std::string>& labels, int number, double seconds,
                     int64_t frame);

}  // namespace core
