// A module that exports something, but not EntryPointFunc.
#include "host/support/plugin_export.h"

PF_EXPORT int NotTheEntryPoint() { return 7; }
