// The effect's parameters, registered in their fixed order.
#include "params.h"

#include "commands.h"
#include "host/support/param_defs.h"

namespace map_displace {
namespace {

// Walks a constant table from top to bottom and hands each definition, with its index and name, to
// the host, stopping at the first error. The render reads its parameter array by the same indexes,
// so table and enum must change together.
constexpr PF_Fixed kFixedFifty = 50 << 16;  // the Offset point's default: 50 % of the layer

struct Entry {
  ParamIndex index;
  const char* name;
  PF_ParamDef def;
};

// The order of choices in a popup string sets their values: Stretch, Tile, Center must stay 1, 2,
// 3 to match MapBehaviour.
constexpr Entry kEntries[] = {
    {kParamAmount, "Displacement Amount",
     pf::FloatSlider(50.0, {-100000.0f, 100000.0f, 0.0f, 1000.0f}, 2)},
    {kParamMapLayer, "Map Layer", pf::Layer(PF_LayerDefault_MYSELF)},
    {kParamAngle, "Angle", pf::Angle(0)},
    {kParamOffset, "Offset", pf::Point(kFixedFifty, kFixedFifty)},
    {kParamMapBehaviour, "Map Behaviour", pf::Popup("Stretch|Tile|Center", 3, 1)},
    {kParamEnhancingStart, "Enhancing", pf::GroupStart(PF_ParamFlag_START_COLLAPSED)},
    {kParamAntialiasing, "Antialiasing", pf::Checkbox(0)},
    {kParamSmoothing, "Smooth Map Layer", pf::Popup("None|3x3|5x5|7x7|9x9", 5, 2)},
    {kParamEnhancingEnd, "", pf::GroupEnd()},
};

static_assert(pf::InIndexOrder(kEntries, kParamCount));

}  // namespace

PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData) {
  for (const Entry& entry : kEntries) {
    if (const PF_Err err = pf::AddParam(inData, entry.def, entry.index, entry.name)) return err;
  }
  // Includes the unregistered input layer at index 0, so nine table entries give 10; not set when
  // a registration fails.
  outData->num_params = kParamCount;
  return PF_Err_NONE;
}

}  // namespace map_displace
