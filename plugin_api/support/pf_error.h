// The error a plug-in raises inside a command: a host error code carried as
// an exception, caught at the entry point (command_guard.h) and returned.
#pragma once

#include "plugin_api/pf_basic_types.h"

namespace plugin_api {

struct PfError {
  PF_Err code;
};

}  // namespace plugin_api
