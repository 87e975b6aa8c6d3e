// Parameter records as parameter setup registers them: one builder per kind,
// each returning a zeroed record with its type and fields set, and the one
// call that names and registers it.
#pragma once

#include <cstddef>

#include "plugin_api/pf_data_blocks.h"

namespace plugin_api {

// A float slider's ranges: what the user may type and what the slider shows.
struct SliderRange {
  float validMin, validMax;
  float sliderMin, sliderMax;
};

// Each builder assigns the whole union member it fills (which makes it the
// active one), so that the records are constant expressions.
constexpr PF_ParamDef Record(PF_ParamType type) noexcept {
  PF_ParamDef def{};
  def.param_type = type;
  return def;
}

constexpr PF_ParamDef FloatSlider(double value, SliderRange range, int16_t precision) noexcept {
  PF_ParamDef def = Record(PF_Param_FLOAT_SLIDER);
  // value, valid and slider ranges, default, precision, display flags, curve tolerance
  def.u.floatSlider = PF_FloatSliderDef{value,
                                        range.validMin,
                                        range.validMax,
                                        range.sliderMin,
                                        range.sliderMax,
                                        static_cast<float>(value),
                                        precision,
                                        0,
                                        0.05f};
  return def;
}

// `names` separated by '|'; `dephault` is 1-based and is also the value.
constexpr PF_ParamDef Popup(const char* names, int16_t choices, int16_t dephault) noexcept {
  PF_ParamDef def = Record(PF_Param_POPUP);
  def.u.popup = PF_PopupDef{dephault, choices, dephault, names};
  return def;
}

// `dephault`: PF_LayerDefault_MYSELF or PF_LayerDefault_NONE.
constexpr PF_ParamDef Layer(int32_t dephault) noexcept {
  PF_ParamDef def = Record(PF_Param_LAYER);
  PF_LayerDef layer{};
  layer.dephault = dephault;
  def.u.layer = layer;
  return def;
}

// Degrees, 16.16.
constexpr PF_ParamDef Angle(PF_Fixed dephault) noexcept {
  PF_ParamDef def = Record(PF_Param_ANGLE);
  def.u.angle = PF_AngleDef{dephault, dephault};
  return def;
}

// The default in percent of the layer (16.16) on each axis; the value starts
// at the same numbers, as the host resolves it against the layer.
constexpr PF_ParamDef Point(PF_Fixed xPercent, PF_Fixed yPercent) noexcept {
  PF_ParamDef def = Record(PF_Param_POINT);
  def.u.point = PF_PointDef{xPercent, yPercent, xPercent, yPercent, 0};
  return def;
}

constexpr PF_ParamDef Checkbox(int32_t dephault) noexcept {
  PF_ParamDef def = Record(PF_Param_CHECKBOX);
  def.u.checkbox = PF_CheckBoxDef{dephault, dephault, ""};
  return def;
}

// No mask chosen by default.
constexpr PF_ParamDef Path() noexcept {
  PF_ParamDef def = Record(PF_Param_PATH);
  def.u.path = PF_PathDef{0, 0};
  return def;
}

constexpr PF_ParamDef GroupStart(int32_t flags) noexcept {
  PF_ParamDef def = Record(PF_Param_GROUP_START);
  def.flags = flags;
  return def;
}

constexpr PF_ParamDef GroupEnd() noexcept { return Record(PF_Param_GROUP_END); }

// One row of a plug-in's parameter table: its index in the parameter list
// (also its id), its name (text, or an id into a string table) and its record.
template <class Name>
struct ParamEntry {
  int32_t index;
  Name name;
  PF_ParamDef def;
};

// Whether a plug-in's table lists indices 1 .. count - 1 in order: add_param
// appends, so the table's order is the parameter list's, the input layer
// (index 0) excepted.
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

// Parameter setup over a whole table: each entry appended in order, named by
// `nameText(entry.name)`. The first non-zero add_param code is returned at
// once, the later entries not added and num_params not set; else num_params
// is `count` and the result 0. [command-thread, parameter setup only]
template <class Name, std::size_t N, class NameText>
PF_Err AddParams(PF_InData* inData, PF_OutData* outData, const ParamEntry<Name> (&entries)[N],
                 int32_t count, NameText nameText) {
  for (const ParamEntry<Name>& entry : entries) {
    if (const PF_Err err = AddParam(inData, entry.def, entry.index, nameText(entry.name))) {
      return err;
    }
  }
  outData->num_params = count;
  return PF_Err_NONE;
}

}  // namespace plugin_api
