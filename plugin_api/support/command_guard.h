// The one place where a plug-in's exceptions stop: a command run under it
// returns a code, whatever it raised.
#pragma once

#include <new>

#include "pf_error.h"
#include "plugin_api/pf_basic_types.h"

namespace plugin_api {

// A raised PfError gives its code, a failed allocation 4, anything else 516.
template <class Command>
PF_Err GuardCommand(Command&& command) noexcept {
  try {
    return command();
  } catch (const PfError& error) {
    return error.code;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
}

}  // namespace plugin_api
