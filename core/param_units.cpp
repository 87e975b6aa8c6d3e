#include "core/param_units.h"

#include "core/text.h"

namespace core {

namespace {

struct SliderUnit {
  const char* plugin;
  const char* param;
  const char* unit;
};

// What the bundled effects' sliders measure.
constexpr SliderUnit kSliderUnits[] = {
    // The largest displacement, reached where the map's gradient is
    // steepest and its luminance full.
    {"tessavane", "Displacement Amount", "pixels"},
    // How far along the path the brightest map pixel moves its content.
    {"orrelin", "Displacement Amount", "percent of the path length"},
    // How far dark map areas are held back, along the path.
    {"orrelin", "Map Time Scale", "percent of the path length"},
};

}  // namespace

std::string ParamUnit(const std::string& plugin, const render_host::ParamInfo& param) {
  switch (param.type) {
    case PF_Param_ANGLE:
      return "degrees";
    case PF_Param_POINT:
      return "pixels";
    case PF_Param_FLOAT_SLIDER:
      for (const SliderUnit& u : kSliderUnits) {
        if (core::EqualsIgnoringCase(plugin, u.plugin) && param.name == u.param) return u.unit;
      }
      return "";
    case PF_Param_POPUP:
      if (core::EqualsIgnoringCase(plugin, "tessavane") && param.name == "Smooth Map Layer") {
        return "pixels (a square window)";
      }
      return "";
    default:
      return "";
  }
}

}  // namespace core
