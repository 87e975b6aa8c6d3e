/*
 * Pairs the host's preparation of a path segment with its clean-up, and adds up segment lengths on
 * top of that. The constructor prepares, and its status must be checked before a length or a point
 * is asked for. Clean-up reaches the host at most once per successful preparation, because the
 * held flag is cleared before the call.
 */
#include "path_segments.h"

#include "path_records.h"

namespace orrelin {

SegmentPreparation::SegmentPreparation(const PathData& data, int32_t segment) noexcept
    : data_(data), segment_(segment) {
  status_ =
      data_.suite.PF_PathPrepareSegLength(data_.ref, data_.path, segment_, kPathFrequency, &prep_);
  held_ = status_ == PF_Err_NONE;
}

PF_Err SegmentPreparation::Length(double* length) noexcept {
  return data_.suite.PF_PathGetSegLength(data_.ref, data_.path, segment_, &prep_, length);
}

PF_Err SegmentPreparation::Eval(double at, double* x, double* y) noexcept {
  return data_.suite.PF_PathEvalSegLength(data_.ref, data_.path, &prep_, segment_, at, x, y);
}

PF_Err SegmentPreparation::Cleanup() noexcept {
  if (!held_) return PF_Err_NONE;
  held_ = false;
  return data_.suite.PF_PathCleanupSegLength(data_.ref, data_.path, segment_, &prep_);
}

PF_Err MeasureSegments(const PathData& data, int32_t count, double* lengths, double* sum) noexcept {
  PF_Err err = PF_Err_NONE;
  *sum = 0.0;
  for (int32_t i = 0; i < count && err == PF_Err_NONE; ++i) {
    SegmentPreparation prep(data, i);
    err = prep.status();
    if (err != PF_Err_NONE) break;
    double length = 0.0;
    err = prep.Length(&length);
    // A null table asks for the sum alone.
    if (lengths != nullptr) lengths[i] = length;
    *sum += length;
    const PF_Err cleanup = prep.Cleanup();
    // The earlier error wins; a clean-up failure is reported only if the length call succeeded.
    if (err == PF_Err_NONE) err = cleanup;
  }
  return err;
}

}  // namespace orrelin
