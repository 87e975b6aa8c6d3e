// list, about, params and mask measure.
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/frames.h"
#include "core/mask_files.h"
#include "core/messages.h"
#include "core/open_plugin.h"
#include "core/param_listing.h"
#include "core/param_units.h"
#include "core/plugin_search.h"
#include "media/library_versions.h"
#include "media/movie_file.h"
#include "plugin_api/support/fixed_point.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"
#include "render_host/mask.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// main() hands this over as a callback, so the text is put together only when --version is given.
std::string VersionText() {
  return std::string("fxhost ") + FXHOST_VERSION + " (" + media::BuiltLibraryVersions() + ")";
}

// Prints one line per plug-in found, its name and the first line of its About text. Finding none
// is a warning and still exits with kExitOk, so a script can't tell an empty list by the status.
int ListCommand() {
  const std::vector<core::PluginFile> plugins = core::FindPlugins();
  if (plugins.empty()) {
    std::string folders;
    // Each folder brings its own leading space, so two folders read "(searched: /a /b)" and no
    // folder at all reads "(searched: nothing)".
    for (const std::string& f : core::PluginFolders()) folders += " " + f;
    core::PrintWarning("no plug-ins found (searched:" +
                       (folders.empty() ? std::string(" nothing") : folders) + ")");
    return core::kExitOk;
  }
  size_t width = 0;
  // Widths are counted in bytes, as printf pads. With names of 5 and 9 bytes both texts begin
  // after 11 bytes: the width 9 and two spaces.
  for (const core::PluginFile& p : plugins) width = std::max(width, p.name.size());
  for (const core::PluginFile& p : plugins) {
    std::printf("%-*s  %s\n", static_cast<int>(width), p.name.c_str(),
                core::AboutFirstLine(p.path).c_str());
  }
  return core::kExitOk;
}

int AboutCommand(const std::string& plugin) {
  auto instance = core::OpenPlugin(plugin);
  std::string text = core::AboutLines(instance->About());
  std::printf("%s\n", text.c_str());
  return core::kExitOk;
}

// With `asJson` the listing is left to core::ParamsJson() and no instance is opened here;
// otherwise the rows are gathered first and printed afterwards, since a column's width is known
// only once its last row is.
int ParamsCommand(const std::string& plugin, bool asJson) {
  if (asJson) {
    std::cout << core::ParamsJson(plugin) << "\n";
    return core::kExitOk;
  }
  auto instance = core::OpenPlugin(plugin);
  const auto& params = instance->params();
  const std::string name = core::PluginDisplayName(core::ResolvePlugin(plugin));

  struct Row {
    std::string index, name, type, def, unit, range;
  };
  // The headings are the first row, so they are measured and padded like the data and a column is
  // at least as wide as its heading.
  std::vector<Row> rows{{"#", "name", "type", "default", "unit", "values"}};
  for (const render_host::ParamInfo& p : params) {
    // Parameter 0 gets no row. The others show their own index, not a count of rows.
    if (p.index == 0) continue;
    rows.push_back({std::to_string(p.index), p.name.empty() ? "(no name)" : p.name,
                    render_host::ParamTypeName(p.type), core::DefaultText(p),
                    core::ParamUnit(name, p), core::RangeText(p)});
  }
  // Five widths for six columns: the last one, the range, ends the line and needs no padding.
  size_t w[5] = {0, 0, 0, 0, 0};
  for (const Row& r : rows) {
    w[0] = std::max(w[0], r.index.size());
    w[1] = std::max(w[1], r.name.size());
    w[2] = std::max(w[2], r.type.size());
    w[3] = std::max(w[3], r.def.size());
    w[4] = std::max(w[4], r.unit.size());
  }
  for (const Row& r : rows) {
    // The index is padded on its left and the other columns on their right: at width 2, index "7"
    // becomes " 7". No subtraction can wrap below zero, because each width is the largest size
    // found in these same rows.
    std::string line = std::string(w[0] - r.index.size(), ' ') + r.index + "  " + r.name +
                       std::string(w[1] - r.name.size(), ' ') + "  " + r.type +
                       std::string(w[2] - r.type.size(), ' ') + "  " + r.def +
                       std::string(w[3] - r.def.size(), ' ') + "  " + r.unit +
                       std::string(w[4] - r.unit.size(), ' ') + "  " + r.range;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  return core::kExitOk;
}

int ParamNamesCommand(const std::string& plugin) {
  auto instance = core::OpenPlugin(plugin);
  for (const render_host::ParamInfo& p : instance->params()) {
    // A parameter without a name is passed over, as it would print an empty line.
    if (core::Settable(p) && !p.name.empty()) std::printf("%s\n", p.name.c_str());
  }
  return core::kExitOk;
}

// Builds the whole JSON before printing it, so a mask that throws leaves nothing on standard
// output.
int MaskMeasureCommand(const std::string& maskText, const std::string& fpsText, double frame) {
  const auto [num, den] = core::ParseRate(fpsText);
  // The cast makes this a floating-point division: 30000 over 1001 gives about 29.97, not 29.
  const double fps = static_cast<double>(num) / den;
  std::vector<render_host::Mask> masks = core::LoadMasks(maskText, fps);
  Json list = Json::array();
  int index = 1;
  for (const render_host::Mask& mask : masks) {
    mask.Validate();
    // Masks are evaluated by time in seconds, so frame 12 at 24 frames/s is measured at 0.5.
    const render_host::MaskShape shape = mask.ShapeAt(frame / fps);
    Json lengths = Json::array();
    double total = 0.0;
    for (const render_host::CubicBezier& segment : render_host::Segments(shape)) {
      const double length = render_host::ArcLength(segment);
      lengths.push_back(length);
      total += length;
    }
    // The ordered JSON type keeps the keys in the order written here; masks are numbered from 1,
    // as path parameters refer to them.
    list.push_back({{"mask", index++},
                    {"closed", shape.closed},
                    {"vertices", shape.vertices.size()},
                    {"segments", lengths},
                    {"length", total}});
  }
  std::cout << Json{{"masks", list}}.dump(2) << "\n";
  return core::kExitOk;
}

}  // namespace cli
