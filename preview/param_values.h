// Parameter values in a job file's JSON form, as the page shows and sends
// them: numbers for float sliders and angles, true/false for checkboxes,
// [x, y] for points, a choice's text for popups, a file's path or
// self/none for layers, a mask number or "none" for paths. A parameter's
// entry is one such value or keyframes [[frame, value], ...].
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/keyframes.h"
#include "render_host/effect_instance.h"

namespace preview {

// A value's text (as --set takes it) typed by the parameter; text that does
// not fit its type is kept as text, for the value parser to report.
nlohmann::ordered_json TypedValue(const render_host::ParamInfo& param, const std::string& text);

// The value at `frame`: the track's (nullptr: none) or the registered
// default. A point's default is a percentage of the layer, hence its size.
nlohmann::ordered_json ValueAt(const render_host::ParamInfo& param, const core::ParamTrack* track,
                               double frame, int layerWidth, int layerHeight);

bool IsSelfOrNone(std::string_view value);

// Calls `f` on each value of an entry: the constant, or every keyframe's.
template <typename F>
void ForEachValue(nlohmann::ordered_json& entry, F f) {
  if (entry.is_array() && !entry.empty() && entry[0].is_array()) {
    for (nlohmann::ordered_json& key : entry) {
      if (key.is_array() && key.size() == 2) f(key[1]);
    }
  } else {
    f(entry);
  }
}

// Calls `f` on each file name of a layer parameter's entry.
template <typename F>
void ForEachLayerFile(nlohmann::ordered_json& entry, F f) {
  ForEachValue(entry, [&](nlohmann::ordered_json& v) {
    if (v.is_string() && !IsSelfOrNone(v.get<std::string>())) f(v);
  });
}

}  // namespace preview
