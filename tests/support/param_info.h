// A parameter as the render host lists an effect's registration: the start
// of a test's fixture of registered parameters.
#pragma once

#include <cstring>

#include "render_host/effect_instance.h"

namespace fxtest {

// Named and typed at `index`; the rest of its definition zero, for the test
// to fill in.
inline render_host::ParamInfo RegisteredParam(int index, const char* name, PF_ParamType type) {
  render_host::ParamInfo info;
  info.index = index;
  info.name = name;
  info.type = type;
  info.def.param_type = type;
  std::strncpy(info.def.name, name, sizeof info.def.name - 1);
  return info;
}

}  // namespace fxtest
