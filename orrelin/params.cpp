// The effect's parameters, registered in their fixed order with names from
// the string table.
#include "params.h"

#include "commands.h"
#include "plugin_api/support/param_defs.h"
#include "string_table.h"

namespace orrelin {
namespace {

// Percent of the path, from 0 to 100000, the slider showing 0 to 1000.
constexpr PF_ParamDef PercentSlider(double value) {
  return plugin_api::FloatSlider(value, {0.0f, 100000.0f, 0.0f, 1000.0f}, 0);
}

// Named by string id: the names are entries of the exported string table.
constexpr plugin_api::ParamEntry<StringId> kEntries[] = {
    {kParamPath, kStrPath, plugin_api::Path()},
    {kParamMapLayer, kStrMapLayer, plugin_api::Layer(PF_LayerDefault_MYSELF)},
    {kParamMapBehaviour, kStrMapBehaviour, plugin_api::Popup("Stretch|Tile|Center", 3, 1)},
    {kParamAmount, kStrAmount, PercentSlider(50.0)},
    {kParamMapTimeScale, kStrMapTimeScale, PercentSlider(25.0)},
    {kParamLayerTiling, kStrLayerTiling, plugin_api::Popup("None|Tile|Mirrored Tile", 3, 1)},
    {kParamPathBehaviour, kStrPathBehaviour,
     plugin_api::Popup("Continue path|Normalized|Loop|Ping pong", 4, 1)},
};

static_assert(plugin_api::InIndexOrder(kEntries, kParamCount));

}  // namespace

PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData) {
  return plugin_api::AddParams(inData, outData, kEntries, kParamCount,
                               [](StringId name) { return GetStringPtr(name); });
}

}  // namespace orrelin
