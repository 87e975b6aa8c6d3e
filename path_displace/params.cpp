// The effect's parameters, registered in their fixed order with names from
// the string table.
#include "commands.h"
#include "string_table.h"

namespace orrelin {
namespace {

// The caller fills the union member that matches the type first; the id, type and name are set
// here. Index -1 appends, so the order of the calls fixes each parameter's position.
PF_Err Add(PF_InData* inData, PF_ParamDef& def, int32_t id, PF_ParamType type, StringId name) {
  def.uu.id = id;
  def.param_type = type;
  inData->utils->ansi.strcpy(def.name, GetStringPtr(name));
  return inData->inter.add_param(inData->effect_ref, -1, &def);
}

// The names are one string split at '|', and the count passed must equal the number of parts. Only
// the pointer is stored, so the text has to outlive the definition, as string literals do. Choices
// count from 1, so 1 selects the first.
PF_ParamDef Popup(const char* names, int16_t choices) {
  PF_ParamDef def{};
  def.u.popup.names = names;
  def.u.popup.num_choices = choices;
  def.u.popup.value = 1;
  def.u.popup.dephault = 1;
  return def;
}

// Percent of the path, from 0 to 100000, the slider showing 0 to 1000.
PF_ParamDef PercentSlider(double value) {
  PF_ParamDef def{};
  PF_FloatSliderDef& slider = def.u.floatSlider;
  slider.valid_min = 0.0f;
  slider.valid_max = 100000.0f;
  slider.slider_min = 0.0f;
  slider.slider_max = 1000.0f;
  slider.value = value;
  slider.dephault = static_cast<float>(value);
  slider.precision = 0;
  slider.display_flags = 0;
  slider.curve_tolerance = 0.05f;
  return def;
}

}  // namespace

// Each definition starts zeroed in its own block, so no union field carries over from the
// parameter before. The first failure returns at once, before the count is set.
PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData) {
  PF_Err err = PF_Err_NONE;
  {
    PF_ParamDef def{};
    def.u.path.dephault = 0;  // no mask chosen
    if ((err = Add(inData, def, 1, PF_Param_PATH, kStrPath))) return err;
  }
  {
    PF_ParamDef def{};
    def.u.layer.dephault = PF_LayerDefault_MYSELF;
    if ((err = Add(inData, def, 2, PF_Param_LAYER, kStrMapLayer))) return err;
  }
  {
    PF_ParamDef def = Popup("Stretch|Tile|Center", 3);
    if ((err = Add(inData, def, 3, PF_Param_POPUP, kStrMapBehaviour))) return err;
  }
  {
    PF_ParamDef def = PercentSlider(50.0);
    if ((err = Add(inData, def, 4, PF_Param_FLOAT_SLIDER, kStrAmount))) return err;
  }
  {
    PF_ParamDef def = PercentSlider(25.0);
    if ((err = Add(inData, def, 5, PF_Param_FLOAT_SLIDER, kStrMapTimeScale))) return err;
  }
  {
    PF_ParamDef def = Popup("None|Tile|Mirrored Tile", 3);
    if ((err = Add(inData, def, 6, PF_Param_POPUP, kStrLayerTiling))) return err;
  }
  {
    PF_ParamDef def = Popup("Continue path|Normalized|Loop|Ping pong", 4);
    if ((err = Add(inData, def, 7, PF_Param_POPUP, kStrPathBehaviour))) return err;
  }
  // The seven parameters added above plus the input layer, which the host keeps at index 0.
  outData->num_params = 8;
  return PF_Err_NONE;
}

}  // namespace orrelin
