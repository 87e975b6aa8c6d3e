// A plug-in's parameters and About text, for listings.
#include "core/param_listing.h"

#include <sstream>

#include "core/open_plugin.h"
#include "core/param_units.h"
#include "core/plugin_search.h"
#include "plugin_api/support/fixed_point.h"

namespace core {
namespace {

using Json = nlohmann::ordered_json;

// Turns a plug-in's parameter definitions and About text into display strings and JSON.
// DefaultText and RangeText each switch on the parameter type and give an empty string for types
// they don't handle. The list form of ParamsJson works on parameters already at hand and borrows
// DefaultText for popups and layers; the string form opens the plug-in first and passes on its
// display name, by which units are looked up. Values in text go through Number, which keeps ten
// significant digits, so 0.1 + 0.2 reads 0.3.
std::string Number(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
}

}  // namespace

std::string AboutLines(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        // The '\n' moves into position i and the loop steps past it, so a pair gives one newline:
        // "a\r\nb\rc" becomes "a\nb\nc".
        text.erase(i, 1);
      } else {
        text[i] = '\n';
      }
    }
  }
  return text;
}

std::string DefaultText(const render_host::ParamInfo& p) {
  const PF_ParamDef& d = p.def;
  switch (p.type) {
    case PF_Param_FLOAT_SLIDER:
      return Number(d.u.floatSlider.value);
    case PF_Param_ANGLE:
      return Number(plugin_api::DoubleFromFixed(d.u.angle.value));
    case PF_Param_CHECKBOX:
      return d.u.checkbox.value ? "on" : "off";
    case PF_Param_POINT:
      return Number(plugin_api::DoubleFromFixed(d.u.point.x_dephault)) + "%," +
             Number(plugin_api::DoubleFromFixed(d.u.point.y_dephault)) + "% of the layer";
    case PF_Param_POPUP: {
      const int v = d.u.popup.value;
      // Popup values count from 1 and choices from 0: with three choices, 2 gives choices[1],
      // while 0 or 4 fits none and is shown as the number.
      if (v >= 1 && v <= static_cast<int>(p.choices.size())) return p.choices[v - 1];
      return std::to_string(v);
    }
    case PF_Param_LAYER:
      return d.u.layer.dephault == PF_LayerDefault_MYSELF ? "self" : "none";
    case PF_Param_PATH:
      return d.u.path.dephault == 0 ? "none" : "mask " + std::to_string(d.u.path.dephault);
    default:
      return "";
  }
}

std::string RangeText(const render_host::ParamInfo& p) {
  const PF_ParamDef& d = p.def;
  switch (p.type) {
    case PF_Param_FLOAT_SLIDER:
      return Number(d.u.floatSlider.valid_min) + " .. " + Number(d.u.floatSlider.valid_max) +
             " (slider " + Number(d.u.floatSlider.slider_min) + " .. " +
             Number(d.u.floatSlider.slider_max) + ")";
    case PF_Param_ANGLE:
      return "a number";
    case PF_Param_CHECKBOX:
      return "on, off";
    case PF_Param_POINT:
      return "X,Y in pixels, or X%,Y% of the layer";
    case PF_Param_POPUP: {
      std::string text;
      for (size_t i = 0; i < p.choices.size(); ++i) {
        // Numbered from 1 to agree with the popup's value, as in "1 Red, 2 Green"; no choices give
        // an empty text.
        text += (i ? ", " : "") + std::to_string(i + 1) + " " + p.choices[i];
      }
      return text;
    }
    case PF_Param_LAYER:
      return "an image file, self or none";
    case PF_Param_PATH:
      return "a mask number or none";
    default:
      return "";
  }
}

bool Settable(const render_host::ParamInfo& p) {
  return p.index > 0 && p.type != PF_Param_GROUP_START && p.type != PF_Param_GROUP_END;
}

Json ParamsJson(const std::vector<render_host::ParamInfo>& params, const std::string& plugin) {
  Json list = Json::array();
  for (const render_host::ParamInfo& p : params) {
    if (p.index == 0) continue;  // the input layer: given with -i
    const PF_ParamDef& d = p.def;
    Json item = {{"index", p.index},
                 {"name", p.name},
                 {"type", render_host::ParamTypeName(p.type)},
                 {"id", p.id},
                 {"settable", Settable(p)}};
    // The key is left out where there is no unit. With the default empty plug-in name no effect
    // matches, so only angles and points get one.
    if (const std::string unit = ParamUnit(plugin, p); !unit.empty()) item["unit"] = unit;
    switch (p.type) {
      case PF_Param_FLOAT_SLIDER:
        item["default"] = d.u.floatSlider.value;
        item["min"] = d.u.floatSlider.valid_min;
        item["max"] = d.u.floatSlider.valid_max;
        item["sliderMin"] = d.u.floatSlider.slider_min;
        item["sliderMax"] = d.u.floatSlider.slider_max;
        item["precision"] = d.u.floatSlider.precision;
        break;
      case PF_Param_ANGLE:
        item["default"] = plugin_api::DoubleFromFixed(d.u.angle.value);
        break;
      case PF_Param_CHECKBOX:
        item["default"] = d.u.checkbox.value != 0;
        break;
      case PF_Param_POINT:
        // Named apart from "default" because these are percentages of the layer, while the unit
        // given for a point is pixels.
        item["defaultPercent"] = {plugin_api::DoubleFromFixed(d.u.point.x_dephault),
                                  plugin_api::DoubleFromFixed(d.u.point.y_dephault)};
        break;
      case PF_Param_POPUP:
        // The choice's text, or the number as a string when it matches no choice; defaultIndex
        // keeps the raw value, counted from 1.
        item["default"] = DefaultText(p);
        item["defaultIndex"] = d.u.popup.value;
        item["choices"] = p.choices;
        break;
      case PF_Param_LAYER:
        item["default"] = DefaultText(p);
        break;
      case PF_Param_PATH:
        // Stays a number here, with 0 for no mask, where DefaultText writes "none".
        item["default"] = d.u.path.dephault;
        break;
      default:
        break;
    }
    list.push_back(item);
  }
  return list;
}

std::string ParamsJson(const std::string& plugin) {
  auto instance = OpenPlugin(plugin);
  // This may refer to storage inside the instance, which therefore has to stay in scope until the
  // document is built.
  const auto& params = instance->params();
  // The argument may be a module's path, but units are matched by plug-in name, so it is resolved
  // to that name first.
  const std::string name = PluginDisplayName(ResolvePlugin(plugin));
  Json doc = {{"plugin", name}, {"params", ParamsJson(params, name)}};
  return doc.dump(2);
}

std::string AboutFirstLine(const std::string& modulePath) {
  try {
    auto instance = OpenPlugin(modulePath);
    std::string about = AboutLines(instance->About());
    // Without a newline, find returns npos and substr keeps the whole text.
    return about.substr(0, about.find('\n'));
  } catch (const std::exception& e) {
    // The failure becomes the line's text, so one unusable module does not end a caller's listing.
    return std::string("(cannot be used: ") + e.what() + ")";
  }
}

}  // namespace core
