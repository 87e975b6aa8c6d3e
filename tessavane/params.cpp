// The effect's parameters, registered in their fixed order.
#include "params.h"

#include "commands.h"
#include "plugin_api/support/param_defs.h"

namespace tessavane {
namespace {

constexpr PF_Fixed kFixedFifty = 50 << 16;  // the Offset point's default: 50 % of the layer

// Named by their text (Orrelin's names come from its string table).
constexpr plugin_api::ParamEntry<const char*> kEntries[] = {
    {kParamAmount, "Displacement Amount",
     plugin_api::FloatSlider(50.0, {-100000.0f, 100000.0f, 0.0f, 1000.0f}, 2)},
    {kParamMapLayer, "Map Layer", plugin_api::Layer(PF_LayerDefault_MYSELF)},
    {kParamAngle, "Angle", plugin_api::Angle(0)},
    {kParamOffset, "Offset", plugin_api::Point(kFixedFifty, kFixedFifty)},
    {kParamMapBehaviour, "Map Behaviour", plugin_api::Popup("Stretch|Tile|Center", 3, 1)},
    {kParamEnhancingStart, "Enhancing", plugin_api::GroupStart(PF_ParamFlag_START_COLLAPSED)},
    {kParamAntialiasing, "Antialiasing", plugin_api::Checkbox(0)},
    {kParamSmoothing, "Smooth Map Layer", plugin_api::Popup("None|3x3|5x5|7x7|9x9", 5, 2)},
    {kParamEnhancingEnd, "", plugin_api::GroupEnd()},
};

static_assert(plugin_api::InIndexOrder(kEntries, kParamCount));

}  // namespace

PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData) {
  return plugin_api::AddParams(inData, outData, kEntries, kParamCount,
                               [](const char* name) { return name; });
}

}  // namespace tessavane
