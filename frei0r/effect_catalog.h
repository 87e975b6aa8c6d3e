// The effect module behind one frei0r module and what frei0r hosts are told
// of it: loaded once, then shared read-only by every instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frei0r/param_mapping.h"
#include "render_host/module.h"

namespace frei0r {

// Which frei0r module this is; fixed when the module is built.
struct ModuleIdentity {
  std::string moduleName;  // "tessavane_map", for messages
  std::string effectName;  // "Tessavane", the effect module's name
  bool mixer = false;      // F0R_PLUGIN_TYPE_MIXER2: the second input is the map
};

// The parameter a mixer's second input feeds.
inline constexpr const char* kMapLayerName = "Map Layer";

struct EffectCatalog {
  ModuleIdentity identity;
  std::shared_ptr<render_host::Module> module;  // null when `error` says why
  std::string error;
  std::vector<BridgeParam> params;
  std::string title;        // "Tessavane" or "Tessavane map"
  std::string author;       // from the About text's second line
  std::string explanation;  // the About text's first line, and what the inputs are
  int majorVersion = 0, minorVersion = 0;
};

// Finds and loads the effect module and lists its parameters (through one
// instance's parameter setup). Never throws: a failure is kept in `error`.
std::shared_ptr<const EffectCatalog> LoadCatalog(const ModuleIdentity& identity,
                                                 const std::string& selfPath) noexcept;

}  // namespace frei0r
