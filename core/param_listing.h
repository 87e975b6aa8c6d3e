// A plug-in's parameters and About text as the tools list them: `fxhost
// params --json`, `fxhost list`, the preview's controls and Python's
// fxhost.params() all read them here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "render_host/effect_instance.h"

namespace core {

// The About text with its carriage returns made newlines.
std::string AboutLines(std::string text);
// A parameter's default and the values it takes, as `fxhost params` shows
// them ("on", "50%,50% of the layer"; "0 .. 100 (slider 0 .. 10)").
std::string DefaultText(const render_host::ParamInfo& p);
std::string RangeText(const render_host::ParamInfo& p);
// Whether --set can give it a value: not the input layer, not a group.
bool Settable(const render_host::ParamInfo& p);

// The parameters as `params --json` lists them (all but the input layer):
// index, name, type, id, settable, the unit where one applies (sliders' by
// `plugin`'s name) and the type's default and ranges.
nlohmann::ordered_json ParamsJson(const std::vector<render_host::ParamInfo>& params,
                                  const std::string& plugin = "");
// What `params --json` prints for the plug-in (a name or a module file).
std::string ParamsJson(const std::string& plugin);
// `list`'s line for one module: the first line of its About text, or why it
// cannot be used.
std::string AboutFirstLine(const std::string& modulePath);

}  // namespace core
