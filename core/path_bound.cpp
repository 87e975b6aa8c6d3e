#include "core/path_bound.h"

#include <cstdio>

#include "core/messages.h"
#include "core/orrelin.h"
#include "core/pixel_bound.h"

namespace core {

namespace {
constexpr double kWorldBytesPerPixel = 4 * 8;  // four 16-bit worlds
// The table of the effect that keeps the largest one per pixel of path.
constexpr double kTableBytesPerLength = kOrrelinTableBytesPerPixel;
// Ten significant digits: a length summed over segments is not shown as
// 299999999.99999994.
std::string Pixels(double length) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", length);
  return text;
}

}  // namespace

double MaxPathLength() {
  return static_cast<double>(MaxPixels()) * kWorldBytesPerPixel / kTableBytesPerLength;
}

void CheckPathLength(const std::vector<render_host::Mask>& masks,
                     const std::vector<std::string>& labels, int number, double seconds,
                     int64_t frame) {
  if (number < 1 || static_cast<size_t>(number) > masks.size()) return;
  double length = 0.0;
  for (const render_host::CubicBezier& segment :
       render_host::Segments(masks[number - 1].ShapeAt(seconds))) {
    length += render_host::ArcLength(segment);
  }
  if (!(length > MaxPathLength())) return;
  const std::string label = static_cast<size_t>(number) <= labels.size()
                                ? labels[number - 1]
                                : "mask " + std::to_string(number);
  throw PathTooLong(label + " is " + Pixels(length) + " pixels long at frame " +
                    std::to_string(frame) + "; paths up to " + Pixels(MaxPathLength()) +
                    " pixels long are followed, so that the table of points along one stays within "
                    "the memory --max-pixels allows");
}

}  // namespace core
