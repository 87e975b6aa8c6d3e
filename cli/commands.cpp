// list, about, params and mask measure.
#include "cli/commands.h"

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/frames.h"
#include "core/mask_files.h"
#include "core/messages.h"
#include "core/open_plugin.h"
#include "core/param_units.h"
#include "core/plugin_search.h"
#include "media/movie_file.h"
#include "plugin_api/support/fixed_point.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"
#include "render_host/mask.h"

namespace cli {

using core::FindPlugins;
using core::kExitOk;
using core::OpenPlugin;
using core::ParamUnit;
using core::PluginDisplayName;
using core::PluginFile;
using core::PluginFolders;
using core::PrintWarning;
using core::ResolvePlugin;
using media::MovieLibraryVersion;

namespace {

using json = nlohmann::ordered_json;

// The About text uses carriage returns between lines.
std::string AboutLines(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        text.erase(i, 1);
      } else {
        text[i] = '\n';
      }
    }
  }
  return text;
}

std::string Number(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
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

}  // namespace

nlohmann::ordered_json ParamsJson(const std::vector<render_host::ParamInfo>& params,
                                  const std::string& plugin) {
  json list = json::array();
  for (const render_host::ParamInfo& p : params) {
    if (p.index == 0) continue;  // the input layer: given with -i
    const PF_ParamDef& d = p.def;
    json item = {{"index", p.index},
                 {"name", p.name},
                 {"type", render_host::ParamTypeName(p.type)},
                 {"id", p.id},
                 {"settable", Settable(p)}};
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
        item["defaultPercent"] = {plugin_api::DoubleFromFixed(d.u.point.x_dephault),
                                  plugin_api::DoubleFromFixed(d.u.point.y_dephault)};
        break;
      case PF_Param_POPUP:
        item["default"] = DefaultText(p);
        item["defaultIndex"] = d.u.popup.value;
        item["choices"] = p.choices;
        break;
      case PF_Param_LAYER:
        item["default"] = DefaultText(p);
        break;
      case PF_Param_PATH:
        item["default"] = d.u.path.dephault;
        break;
      default:
        break;
    }
    list.push_back(item);
  }
  return list;
}

std::string AboutFirstLine(const std::string& modulePath) {
  try {
    auto instance = OpenPlugin(modulePath);
    std::string about = AboutLines(instance->About());
    return about.substr(0, about.find('\n'));
  } catch (const std::exception& e) {
    return std::string("(cannot be used: ") + e.what() + ")";
  }
}

std::string VersionText() {
  const int oiio = OIIO::openimageio_version();  // 20404 for 2.4.4
  return std::string("fxhost ") + FXHOST_VERSION + " (image files: OpenImageIO " +
         std::to_string(oiio / 10000) + "." + std::to_string(oiio / 100 % 100) + "." +
         std::to_string(oiio % 100) + ", movies: FFmpeg " + MovieLibraryVersion() + ")";
}

int ListCommand() {
  const std::vector<PluginFile> plugins = FindPlugins();
  if (plugins.empty()) {
    std::string folders;
    for (const std::string& f : PluginFolders()) folders += " " + f;
    PrintWarning("no plug-ins found (searched:" +
                 (folders.empty() ? std::string(" nothing") : folders) + ")");
    return kExitOk;
  }
  size_t width = 0;
  for (const PluginFile& p : plugins) width = std::max(width, p.name.size());
  for (const PluginFile& p : plugins) {
    std::printf("%-*s  %s\n", static_cast<int>(width), p.name.c_str(),
                AboutFirstLine(p.path).c_str());
  }
  return kExitOk;
}

int AboutCommand(const std::string& plugin) {
  auto instance = OpenPlugin(plugin);
  std::string text = AboutLines(instance->About());
  std::printf("%s\n", text.c_str());
  return kExitOk;
}

std::string ParamsJson(const std::string& plugin) {
  auto instance = OpenPlugin(plugin);
  const auto& params = instance->params();
  const std::string name = PluginDisplayName(ResolvePlugin(plugin));
  json doc = {{"plugin", name}, {"params", ParamsJson(params, name)}};
  return doc.dump(2);
}

int ParamsCommand(const std::string& plugin, bool asJson) {
  if (asJson) {
    std::cout << ParamsJson(plugin) << "\n";
    return kExitOk;
  }
  auto instance = OpenPlugin(plugin);
  const auto& params = instance->params();
  const std::string name = PluginDisplayName(ResolvePlugin(plugin));

  struct Row {
    std::string index, name, type, def, unit, range;
  };
  std::vector<Row> rows{{"#", "name", "type", "default", "unit", "values"}};
  for (const render_host::ParamInfo& p : params) {
    if (p.index == 0) continue;
    rows.push_back({std::to_string(p.index), p.name.empty() ? "(no name)" : p.name,
                    render_host::ParamTypeName(p.type), DefaultText(p), ParamUnit(name, p),
                    RangeText(p)});
  }
  size_t w[5] = {0, 0, 0, 0, 0};
  for (const Row& r : rows) {
    w[0] = std::max(w[0], r.index.size());
    w[1] = std::max(w[1], r.name.size());
    w[2] = std::max(w[2], r.type.size());
    w[3] = std::max(w[3], r.def.size());
    w[4] = std::max(w[4], r.unit.size());
  }
  for (const Row& r : rows) {
    std::string line = std::string(w[0] - r.index.size(), ' ') + r.index + "  " + r.name +
                       std::string(w[1] - r.name.size(), ' ') + "  " + r.type +
                       std::string(w[2] - r.type.size(), ' ') + "  " + r.def +
                       std::string(w[3] - r.def.size(), ' ') + "  " + r.unit +
                       std::string(w[4] - r.unit.size(), ' ') + "  " + r.range;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}

int ParamNamesCommand(const std::string& plugin) {
  auto instance = OpenPlugin(plugin);
  for (const render_host::ParamInfo& p : instance->params()) {
    if (Settable(p) && !p.name.empty()) std::printf("%s\n", p.name.c_str());
  }
  return kExitOk;
}

int MaskMeasureCommand(const std::string& maskText, const std::string& fpsText, double frame) {
  const auto [num, den] = core::ParseRate(fpsText);
  const double fps = static_cast<double>(num) / den;
  std::vector<render_host::Mask> masks = core::LoadMasks(maskText, fps);
  json list = json::array();
  int index = 1;
  for (const render_host::Mask& mask : masks) {
    mask.Validate();
    const render_host::MaskShape shape = mask.ShapeAt(frame / fps);
    json lengths = json::array();
    double total = 0.0;
    for (const render_host::CubicBezier& segment : render_host::Segments(shape)) {
      const double length = render_host::ArcLength(segment);
      lengths.push_back(length);
      total += length;
    }
    list.push_back({{"mask", index++},
                    {"closed", shape.closed},
                    {"vertices", shape.vertices.size()},
                    {"segments", lengths},
                    {"length", total}});
  }
  std::cout << json{{"masks", list}}.dump(2) << "\n";
  return kExitOk;
}

}  // namespace cli
