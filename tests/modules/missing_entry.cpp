// A module that exports something, but not EntryPointFunc.
#include "plugin_api/support/plugin_export.h"

PF_EXPORT int NotTheEntryPoint() { return 7; }
