// What every service does before its own work, and the one place where a
// service's exceptions become codes.
#pragma once

#include <new>

#include "context.h"

namespace render_host::services {

// The start of a service call: the instance resolved from the effect
// reference (or the thread's current one) and the call counted on it.
struct ServiceCall {
  Context* ctx = nullptr;  // null: the reference names no live instance
  bool injected = false;   // a fault is injected into this call
  PF_Err fault = PF_Err_NONE;

  // The code a service returns before doing anything: 516 without an
  // instance, the injected fault's code, else 0.
  PF_Err Refusal() const noexcept {
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return injected ? fault : PF_Err_NONE;
  }
};

// Resolves `ref` (or takes the instance already resolved) and counts the call (logged with a and b
// when the log is on). Services that must finish their work even when failed (check-ins and
// clean-ups take their object back) read `injected` themselves; the others return Refusal() when it
// is not 0.
inline ServiceCall StartCall(Context* ctx, ServiceName service, int64_t a = 0, int64_t b = 0,
                             const char* detail = nullptr) noexcept {
  ServiceCall call;
  call.ctx = ctx;
  if (ctx != nullptr) call.injected = CountCall(ctx, service, &call.fault, a, b, detail);
  return call;
}
inline ServiceCall StartCall(PF_ProgPtr ref, ServiceName service, int64_t a = 0,
                             int64_t b = 0) noexcept {
  return StartCall(Resolve(ref), service, a, b);
}

// Whether every out or in pointer a service was handed is there.
template <class... Pointers>
constexpr bool Present(const Pointers*... pointers) noexcept {
  return ((pointers != nullptr) && ...);
}

// Runs a service's work, which may allocate or call what throws: a failed
// allocation becomes 4, anything else 516. No exception leaves a service.
template <class Work>
PF_Err GuardService(Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
}

}  // namespace render_host::services
