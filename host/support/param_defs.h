// Parameter records as parameter setup registers them: one builder per kind,
// each returning a zeroed record with its type and fields set, and the one
// call that names and registers it.
#pragma once

#include <cstddef>

#include "../pf_data_blocks.h"

namespace pf {

// A float slider's ranges: what the user may type and what the slider shows.
struct SliderRange {
  float validMin, validMax;
  float sliderMin, sliderMax;
};

constexpr PF_ParamDef FloatSlider(double value, SliderRange range, int16_t precision) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_FLOAT_SLIDER;
  PF_FloatSliderDef& slider = def.u.floatSlider;
  slider.valid_min = range.validMin;
  slider.valid_max = range.validMax;
  slider.slider_min = range.sliderMin;
  slider.slider_max = range.sliderMax;
  slider.value = value;
  slider.dephault = static_cast<float>(value);
  slider.precision = precision;
  slider.display_flags = 0;
  slider.curve_tolerance = 0.05f;
  return def;
}

// `names` separated by '|'; `dephault` is 1-based and is also the value.
constexpr PF_ParamDef Popup(const char* names, int16_t choices, int16_t dephault) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_POPUP;
  def.u.popup.names = names;
  def.u.popup.num_choices = choices;
  def.u.popup.value = dephault;
  def.u.popup.dephault = dephault;
  return def;
}

// `dephault`: PF_LayerDefault_MYSELF or PF_LayerDefault_NONE.
constexpr PF_ParamDef Layer(int32_t dephault) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_LAYER;
  def.u.layer.dephault = dephault;
  return def;
}

// Degrees, 16.16.
constexpr PF_ParamDef Angle(PF_Fixed dephault) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_ANGLE;
  def.u.angle.value = dephault;
  def.u.angle.dephault = dephault;
  return def;
}

// The default in percent of the layer (16.16) on each axis; the value starts
// at the same numbers, as the host resolves it against the layer.
constexpr PF_ParamDef Point(PF_Fixed xPercent, PF_Fixed yPercent) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_POINT;
  PF_PointDef& point = def.u.point;
  point.x_value = xPercent;
  point.y_value = yPercent;
  point.x_dephault = xPercent;
  point.y_dephault = yPercent;
  point.restrict_bounds = 0;
  return def;
}

constexpr PF_ParamDef Checkbox(int32_t dephault) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_CHECKBOX;
  def.u.checkbox.value = dephault;
  def.u.checkbox.dephault = dephault;
  def.u.checkbox.label = "";
  return def;
}

// No mask chosen by default.
constexpr PF_ParamDef Path() noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_PATH;
  def.u.path.dephault = 0;
  return def;
}

constexpr PF_ParamDef GroupStart(int32_t flags) noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_GROUP_START;
  def.flags = flags;
  return def;
}

constexpr PF_ParamDef GroupEnd() noexcept {
  PF_ParamDef def{};
  def.param_type = PF_Param_GROUP_END;
  return def;
}

// Whether a plug-in's table of parameters (entries with an `index`) lists
// indices 1 .. count - 1 in order: add_param appends, so the table's order is
// the parameter list's, the input layer (index 0) excepted.
template <class Entry, std::size_t N>
constexpr bool InIndexOrder(const Entry (&entries)[N], int32_t count) {
  for (std::size_t i = 0; i < N; ++i) {
    if (entries[i].index != static_cast<int32_t>(i + 1)) return false;
  }
  return static_cast<int32_t>(N) == count - 1;
}

// Names `def` with the host's strcpy, gives it `id` and appends it with
// add_param; add_param's code. [command-thread, parameter setup only]
inline PF_Err AddParam(PF_InData* inData, PF_ParamDef def, int32_t id, const char* name) {
  def.uu.id = id;
  inData->utils->ansi.strcpy(def.name, name);
  return inData->inter.add_param(inData->effect_ref, -1, &def);
}

}  // namespace pf
