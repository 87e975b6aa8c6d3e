/*
 * Adds up a path's segment lengths, holding one host preparation at a time and stopping at the
 * first error.
 */
#include "path_segments.h"

namespace orrelin {

PF_Err MeasureSegments(const PathData& data, int32_t count, double* lengths, double* sum) noexcept {
  PF_Err err = PF_Err_NONE;
  *sum = 0.0;
  for (int32_t i = 0; i < count && err == PF_Err_NONE; ++i) {
    SegmentPreparation prep(data, i);
    err = prep.status();
    if (err != PF_Err_NONE) break;
    double length = 0.0;
    err = prep.Length(&length);
    // Stored even when Length failed, so check the result first.
    if (lengths != nullptr) lengths[i] = length;
    *sum += length;
    const PF_Err cleanup = prep.Cleanup();
    if (err == PF_Err_NONE) err = cleanup;
  }
  return err;
}

}  // namespace orrelin
