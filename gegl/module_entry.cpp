// The entry points GEGL looks for in a module of operations.
#include <gegl-plugin.h>

#include "gegl/operations.h"

namespace {

const GeglModuleInfo kModuleInfo = {GEGL_MODULE_ABI_VERSION};

}  // namespace

// GEGL finds its modules by these two names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule* /*module*/) {
  return &kModuleInfo;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
  try {
    gegl::RegisterOperations(module);
  } catch (...) {
    return FALSE;  // out of memory
  }
  return TRUE;
}
