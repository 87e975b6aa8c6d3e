// The effect's parameters, registered in their fixed order.
#include "commands.h"

namespace tessavane {
namespace {

constexpr PF_Fixed kFixedFifty = 50 << 16;  // the Offset point's default: 50 % of the layer

PF_Err Add(PF_InData* inData, PF_ParamDef& def, int32_t id, PF_ParamType type,
           const char* name) {
  def.uu.id = id;
  def.param_type = type;
  inData->utils->ansi.strcpy(def.name, name);
  return inData->inter.add_param(inData->effect_ref, -1, &def);
}

}  // namespace

PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData) {
  PF_Err err = PF_Err_NONE;
  {
    PF_ParamDef def{};
    PF_FloatSliderDef& slider = def.u.floatSlider;
    slider.valid_min = -100000.0f;
    slider.valid_max = 100000.0f;
    slider.slider_min = 0.0f;
    slider.slider_max = 1000.0f;
    slider.value = 50.0;
    slider.dephault = 50.0f;
    slider.precision = 2;
    slider.display_flags = 0;
    slider.curve_tolerance = 0.05f;
    if ((err = Add(inData, def, 1, PF_Param_FLOAT_SLIDER, "Displacement Amount"))) return err;
  }
  {
    PF_ParamDef def{};
    def.u.layer.dephault = PF_LayerDefault_MYSELF;
    if ((err = Add(inData, def, 2, PF_Param_LAYER, "Map Layer"))) return err;
  }
  {
    PF_ParamDef def{};
    def.u.angle.value = 0;
    def.u.angle.dephault = 0;
    if ((err = Add(inData, def, 3, PF_Param_ANGLE, "Angle"))) return err;
  }
  {
    PF_ParamDef def{};
    PF_PointDef& point = def.u.point;
    point.x_value = kFixedFifty;
    point.y_value = kFixedFifty;
    point.x_dephault = kFixedFifty;
    point.y_dephault = kFixedFifty;
    point.restrict_bounds = 0;
    if ((err = Add(inData, def, 4, PF_Param_POINT, "Offset"))) return err;
  }
  {
    PF_ParamDef def{};
    PF_PopupDef& popup = def.u.popup;
    popup.names = "Stretch|Tile|Center";
    popup.num_choices = 3;
    popup.value = 1;
    popup.dephault = 1;
    if ((err = Add(inData, def, 5, PF_Param_POPUP, "Map Behaviour"))) return err;
  }
  {
    PF_ParamDef def{};
    def.flags = PF_ParamFlag_START_COLLAPSED;
    if ((err = Add(inData, def, 6, PF_Param_GROUP_START, "Enhancing"))) return err;
  }
  {
    PF_ParamDef def{};
    PF_CheckBoxDef& checkbox = def.u.checkbox;
    checkbox.value = 0;
    checkbox.dephault = 0;
    checkbox.label = "";
    if ((err = Add(inData, def, 7, PF_Param_CHECKBOX, "Antialiasing"))) return err;
  }
  {
    PF_ParamDef def{};
    PF_PopupDef& popup = def.u.popup;
    popup.names = "None|3x3|5x5|7x7|9x9";
    popup.num_choices = 5;
    popup.value = 2;
    popup.dephault = 2;
    if ((err = Add(inData, def, 8, PF_Param_POPUP, "Smooth Map Layer"))) return err;
  }
  {
    PF_ParamDef def{};
    if ((err = Add(inData, def, 9, PF_Param_GROUP_END, ""))) return err;
  }
  outData->num_params = 10;
  return PF_Err_NONE;
}

}  // namespace tessavane
