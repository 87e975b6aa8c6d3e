// A loadable module without EntryPointFunc, for the tool's tests.
#include "plugin_api/support/plugin_export.h"

PF_EXPORT int NotAnEntryPoint() { return 0; }
