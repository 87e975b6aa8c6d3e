// A checked-out path's segments as the path data suite measures them: one
// preparation at a time, each cleaned up by the holding that made it.
#pragma once

#include "plugin_api/pf_api.h"
#include "records.h"

namespace orrelin {

// What every path data call takes besides the segment.
struct PathData {
  const PF_PathDataSuite1& suite;
  PF_ProgPtr ref;
  PF_PathOutlinePtr path;
};

// One segment-length preparation, made at construction and cleaned up by
// Cleanup() or at the end of the scope, also when an exception leaves. A
// preparation that failed is not cleaned up: there is nothing to clean.
class SegmentPreparation {
 public:
  SegmentPreparation(const PathData& data, int32_t segment) noexcept
      : data_(data), segment_(segment) {
    status_ = data_.suite.PF_PathPrepareSegLength(data_.ref, data_.path, segment_, kPathFrequency,
                                                  &prep_);
    held_ = status_ == PF_Err_NONE;
  }
  ~SegmentPreparation() { Cleanup(); }
  SegmentPreparation(const SegmentPreparation&) = delete;
  SegmentPreparation& operator=(const SegmentPreparation&) = delete;

  // PF_PathPrepareSegLength's code.
  PF_Err status() const noexcept { return status_; }
  // PF_PathGetSegLength and PF_PathEvalSegLength on the preparation; call
  // them only when status() is 0. Defined here: a path walk makes them once
  // per sample.
  PF_Err Length(double* length) noexcept {
    return data_.suite.PF_PathGetSegLength(data_.ref, data_.path, segment_, &prep_, length);
  }
  PF_Err Eval(double at, double* x, double* y) noexcept {
    return data_.suite.PF_PathEvalSegLength(data_.ref, data_.path, &prep_, segment_, at, x, y);
  }
  // The clean-up's code; 0 when nothing is held.
  PF_Err Cleanup() noexcept {
    if (!held_) return PF_Err_NONE;
    held_ = false;
    return data_.suite.PF_PathCleanupSegLength(data_.ref, data_.path, segment_, &prep_);
  }

 private:
  const PathData& data_;
  int32_t segment_;
  PF_PathSegPrepPtr prep_ = nullptr;
  PF_Err status_;
  bool held_;
};

// Segments 0 .. count - 1 measured in order, each prepared, measured and
// cleaned up. lengths[i] (when lengths is not null) receives segment i's
// length and *sum their sum in that order. Stops at the first failing call,
// whose code is the result; a clean-up's code counts only when the
// measurement before it succeeded.
PF_Err MeasureSegments(const PathData& data, int32_t count, double* lengths, double* sum) noexcept;

}  // namespace orrelin
