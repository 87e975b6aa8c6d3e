// The error a plug-in raises inside a command: a host error code carried as
// an exception, caught at the entry point (command_guard.h) and returned.
#pragma once

#include "host/pf_basic_types.h"

namespace pf {

struct PfError {
  PF_Err code;
};

}  // namespace pf
