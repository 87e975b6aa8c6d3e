// A parameter checked out at the command's time (both plug-ins check out
// their "Map Layer" this way), checked back in when its owner is done with it
// or when the command leaves by an exception.
#pragma once

#include "plugin_api/pf_api.h"

namespace plugin_api {

class ParamCheckout {
 public:
  explicit ParamCheckout(PF_InData* inData) noexcept : inData_(inData) {}
  ~ParamCheckout() { Checkin(); }
  ParamCheckout(const ParamCheckout&) = delete;
  ParamCheckout& operator=(const ParamCheckout&) = delete;

  // Parameter `index` at the command's current time, into def(); the
  // checkout's code. Every attempt is checked in, also one that failed.
  PF_Err Checkout(int32_t index) noexcept {
    attempted_ = true;
    return inData_->inter.checkout_param(inData_->effect_ref, index, inData_->current_time,
                                         inData_->time_step, inData_->time_scale, &def_);
  }

  // Checks in what Checkout() attempted, once; its code is not used.
  void Checkin() noexcept {
    if (!attempted_) return;
    attempted_ = false;
    inData_->inter.checkin_param(inData_->effect_ref, &def_);
  }

  PF_ParamDef& def() noexcept { return def_; }

 private:
  PF_InData* inData_;
  PF_ParamDef def_{};
  bool attempted_ = false;
};

}  // namespace plugin_api
