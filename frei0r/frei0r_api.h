// The frei0r header, whose declarations have C linkage but which says so
// only to C compilers.
#pragma once

extern "C" {
#include <frei0r.h>
}
