// What the host knows about Tessavane beyond what the plug-in registers:
// what its values measure. Kept in step with the plug-in by
// tessavane/tests/host_knowledge_test.cpp.
#pragma once

#include "core/param_units.h"

namespace core {

inline constexpr char kTessavaneName[] = "Tessavane";

inline constexpr ParamUnitEntry kTessavaneUnits[] = {
    // The largest displacement, reached where the map's gradient is steepest
    // and its luminance full.
    {PF_Param_FLOAT_SLIDER, "Displacement Amount", "pixels"},
    // The smoothing window's side.
    {PF_Param_POPUP, "Smooth Map Layer", "pixels (a square window)"},
};

}  // namespace core
