// Counts one call under a name: "copy", which the host counts, or one it
// does not, which must not compile.
#include "render_host/accounting.h"

#if defined(FX_KNOWN_SERVICE)
constexpr const char* kName = "copy";
#else
constexpr const char* kName = "copy_all";
#endif

bool CountOnce(render_host::Accounting& accounting) {
  PF_Err code = 0;
  return accounting.Count(kName, &code);
}
