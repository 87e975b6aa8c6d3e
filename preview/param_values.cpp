// Parameter values in the job file's JSON form.
#include "preview/param_values.h"

#include "core/text.h"
#include "core/value_parse.h"

namespace preview {

using OrderedJson = nlohmann::ordered_json;

// Gives parameter values their JSON form. ValueAt sends a track's text at a frame through
// TypedValue or, without a track, converts the registered default. IsSelfOrNone tells the two
// layer keywords from file names, after trimming and lowering the text.
bool IsSelfOrNone(std::string_view value) {
  const std::string v = core::Lowered(core::Trimmed(value));
  return v == "self" || v == "none";
}

OrderedJson TypedValue(const render_host::ParamInfo& param, const std::string& text) {
  switch (param.type) {
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
      if (auto v = core::ParseNumberText(text)) return *v;
      break;
    case PF_Param_CHECKBOX:
      if (auto v = core::ParseCheckboxText(text)) return *v;
      break;
    case PF_Param_POINT:
      if (auto v = core::ParsePointText(text)) return OrderedJson::array({v->first, v->second});
      break;
    case PF_Param_POPUP:
      // Choices count from 1: a parsed 2 picks choices[1].
      if (auto v = core::ParsePopupText(text, param.choices)) return param.choices[*v - 1];
      break;
    case PF_Param_PATH:
      if (auto v = core::ParseMaskNumberText(text))
        return *v == 0 ? OrderedJson("none") : OrderedJson(*v);
      break;
    default:
      break;
  }
  return text;  // left for the value parser to report
}

OrderedJson ValueAt(const render_host::ParamInfo& param, const core::ParamTrack* track,
                    double frame, int layerWidth, int layerHeight) {
  const PF_ParamDef& d = param.def;
  if (track) {
    const std::string text = core::TrackValueAt(*track, param.type, frame);
    OrderedJson v = TypedValue(param, text);
    // TypedValue returns layer text as it stands, so it is trimmed here.
    if (param.type == PF_Param_LAYER) v = std::string(core::Trimmed(text));
    return v;
  }
  switch (param.type) {
    case PF_Param_FLOAT_SLIDER:
      return d.u.floatSlider.value;
    case PF_Param_ANGLE:
      // Angles are 16.16 fixed point: 5898240 / 65536 = 90 degrees.
      return d.u.angle.value / 65536.0;
    case PF_Param_CHECKBOX:
      return d.u.checkbox.value != 0;
    // A stored x of 3276800 is 50 percent, which on a layer 1920 wide gives 960.
    case PF_Param_POINT:
      // The default is a percentage of the layer.
      return OrderedJson::array({d.u.point.x_dephault / 65536.0 * layerWidth / 100.0,
                                 d.u.point.y_dephault / 65536.0 * layerHeight / 100.0});
    case PF_Param_POPUP: {
      const int v = d.u.popup.value;
      // A default outside the choices is returned as its number, since indexing with it would read
      // past the list.
      if (v >= 1 && v <= static_cast<int>(param.choices.size())) return param.choices[v - 1];
      return v;
    }
    case PF_Param_LAYER:
      return d.u.layer.dephault == PF_LayerDefault_MYSELF ? "self" : "none";
    case PF_Param_PATH:
      return d.u.path.dephault == 0 ? OrderedJson("none") : OrderedJson(d.u.path.dephault);
    default:
      // Other parameter types have no default to show and give JSON null.
      return nullptr;
  }
}

}  // namespace preview
