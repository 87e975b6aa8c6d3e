// Units by parameter type, and the bundled effects' own from core/<effect>.h.
#include "core/param_units.h"

#include <span>

#include "core/orrelin.h"
#include "core/tessavane.h"
#include "core/text.h"

namespace core {

namespace {

// Finds a parameter's unit from its type alone for angles and points, and from the tables of the
// bundled effects for sliders and popups. Each entry ties a plug-in name to a view of that
// effect's own constant array, so nothing is copied.
struct EffectUnits {
  const char* plugin;
  std::span<const ParamUnitEntry> units;
};

constexpr EffectUnits kEffectUnits[] = {
    {kTessavaneName, kTessavaneUnits},
    {kOrrelinName, kOrrelinUnits},
};

}  // namespace

std::string ParamUnit(const std::string& plugin, const render_host::ParamInfo& param) {
  switch (param.type) {
    case PF_Param_ANGLE:
      return "degrees";
    case PF_Param_POINT:
      return "pixels";
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_POPUP:
      for (const EffectUnits& effect : kEffectUnits) {
        if (!core::EqualsIgnoringCase(plugin, effect.plugin)) continue;
        for (const ParamUnitEntry& u : effect.units) {
          // Type and name must both match; a known effect with no such entry falls through to the
          // empty string.
          if (u.type == param.type && param.name == u.param) return u.unit;
        }
      }
      return "";
    default:
      return "";
  }
}

}  // namespace core
