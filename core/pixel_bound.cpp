/*
 * Keeps one process-wide pixel limit in an atomic; while it is 0, each query works out the default
 * afresh from physical memory.
 */
#include "core/pixel_bound.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "plugin_api/pf_pixels.h"

namespace core {

namespace {
std::atomic<uint64_t> gMaxPixels{0};  // 0: the default
}  // namespace

uint64_t DefaultMaxPixels() {
  uint64_t budget = uint64_t{16} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    budget = std::min(budget, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2);
  }
  // With 8-byte pixels, 16 GiB / 32 gives 536,870,912 pixels.
  return budget / (4 * sizeof(PF_Pixel16));
}

void SetMaxPixels(uint64_t pixels) { gMaxPixels = pixels; }

uint64_t MaxPixels() {
  const uint64_t set = gMaxPixels.load();
  return set != 0 ? set : DefaultMaxPixels();
}

}  // namespace core
