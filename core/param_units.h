// The unit of a parameter's value, for `fxhost params` and the help: by
// type where the type decides it, and for the bundled effects' sliders and
// popups by what each value measures.
#pragma once

#include <string>

#include "render_host/effect_instance.h"

namespace core {

// What one parameter of a bundled effect measures, by its type and name as
// the effect registers it. Each effect's own list is in core/<effect>.h.
struct ParamUnitEntry {
  PF_ParamType type;
  const char* param;
  const char* unit;
};

// "degrees", "pixels", "percent of the path length", ...; empty where no
// unit applies (choices, checkboxes, layers, paths, unknown sliders).
// `plugin` is the plug-in's name ("Tessavane"), matched without case.
std::string ParamUnit(const std::string& plugin, const render_host::ParamInfo& param);

}  // namespace core
