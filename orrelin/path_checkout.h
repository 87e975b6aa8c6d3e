// A mask path checked out of the host, checked back in when its owner is done
// with it or when the command leaves by an exception.
#pragma once

#include "plugin_api/pf_api.h"

namespace orrelin {

class PathCheckout {
 public:
  PathCheckout(PF_InData* inData, const PF_PathQuerySuite1& query, PF_PathID pathId) noexcept
      : inData_(inData), query_(query), pathId_(pathId) {}
  ~PathCheckout() { Checkin(); }
  PathCheckout(const PathCheckout&) = delete;
  PathCheckout& operator=(const PathCheckout&) = delete;

  // The path in its shape at the command's time.
  PF_Err Checkout() noexcept {
    const PF_Err err = query_.PF_CheckoutPath(inData_->effect_ref, pathId_, inData_->current_time,
                                              inData_->time_step, inData_->time_scale, &path_);
    held_ = err == PF_Err_NONE;
    return err;
  }

  // The check-in's code; 0 when nothing is checked out.
  PF_Err Checkin() noexcept {
    if (!held_) return PF_Err_NONE;
    held_ = false;
    return query_.PF_CheckinPath(inData_->effect_ref, pathId_, false, path_);
  }

  bool held() const noexcept { return held_; }
  PF_PathOutlinePtr path() const noexcept { return path_; }

 private:
  PF_InData* inData_;
  const PF_PathQuerySuite1& query_;
  PF_PathID pathId_;
  PF_PathOutlinePtr path_ = nullptr;
  bool held_ = false;
};

}  // namespace orrelin
