// What the host knows about Orrelin beyond what the plug-in registers: what
// its values measure, and the memory its table of points along the path
// takes. Kept in step with the plug-in by orrelin/tests/host_knowledge_test.cpp.
#pragma once

#include "core/param_units.h"

namespace core {

inline constexpr char kOrrelinName[] = "Orrelin";

inline constexpr ParamUnitEntry kOrrelinUnits[] = {
    // How far along the path the brightest map pixel moves its content.
    {PF_Param_FLOAT_SLIDER, "Displacement Amount", "percent of the path length"},
    // How far dark map areas are held back, along the path.
    {PF_Param_FLOAT_SLIDER, "Map Time Scale", "percent of the path length"},
};

// The render keeps one point (two doubles) every 0.1 pixel of the path.
inline constexpr double kOrrelinSampleBytes = 16;
inline constexpr double kOrrelinSamplesPerPixel = 10;
inline constexpr double kOrrelinTableBytesPerPixel = kOrrelinSampleBytes * kOrrelinSamplesPerPixel;

}  // namespace core
