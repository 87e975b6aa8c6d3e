// The longest mask a path parameter may follow. An effect that walks a path
// keeps a table of points along it (Orrelin's, core/orrelin.h: 160 bytes a
// pixel of length), so the table follows from the length and is bounded
// with the images' memory: --max-pixels' four 16-bit worlds are 32 bytes a
// pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/messages.h"
#include "render_host/mask.h"

namespace core {

double MaxPathLength();

// A mask too long to follow: a failure of the render (exit 1) on the command
// line, a bad argument where the caller gave the mask itself (Python).
class PathTooLong : public ToolError {
 public:
  explicit PathTooLong(const std::string& message) : ToolError(kExitFailure, message) {}
};

// Throws PathTooLong when mask `number` (from 1) of `masks` is
// longer at `seconds` than MaxPathLength(), naming it by `labels[number-1]`
// with its length and the frame. Numbers out of range are left to the
// parameter's own check.
void CheckPathLength(const std::vector<render_host::Mask>& masks,
                     const std::vector<std::string>& labels, int number, double seconds,
                     int64_t frame);

}  // namespace core
