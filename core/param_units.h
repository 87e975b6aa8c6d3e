// The unit of a parameter's value, for `fxhost params` and the help: by
// type where the type decides it, and for the bundled effects' sliders by
// what each value measures.
#pragma once

#include <string>

#include "render_host/effect_instance.h"

namespace core {

// "degrees", "pixels", "percent of the path length", ...; empty where no
// unit applies (choices, checkboxes, layers, paths, unknown sliders).
// `plugin` is the plug-in's name ("Tessavane"), matched without case.
std::string ParamUnit(const std::string& plugin, const render_host::ParamInfo& param);

}  // namespace core
