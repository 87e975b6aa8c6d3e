// Loading the effect module and describing it to frei0r hosts.
#include "frei0r/effect_catalog.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/media_library.h"
#include "frei0r/module_search.h"
#include "render_host/effect_instance.h"

namespace frei0r {
namespace {

// Line n of the About text, whose lines end in carriage returns.
std::string Line(const std::string& text, size_t n) {
  // Each pass steps just past the next line end, so for "A\rB" and n = 1 the start is 2 and the
  // result "B". A text with too few lines gives an empty string.
  size_t start = 0;
  for (size_t i = 0; i < n && start != std::string::npos; ++i) {
    start = text.find_first_of("\r\n", start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start >= text.size()) return {};
  // On a last line without an end the search gives npos, and npos - start still exceeds what is
  // left, so substr takes the rest.
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// "Tessavane, v1.5" or "Orrelin v1.5" gives 1 and 5.
void ReadVersion(const std::string& firstLine, int* major, int* minor) {
  // The last " v" counts, so one inside the effect's name does no harm.
  const size_t v = firstLine.rfind(" v");
  if (v == std::string::npos) return;
  // "2" alone sets major and leaves minor as the caller had it; only text without a leading number
  // zeroes both.
  if (std::sscanf(firstLine.c_str() + v + 2, "%d.%d", major, minor) < 1) *major = *minor = 0;
}

}  // namespace

std::shared_ptr<const EffectCatalog> LoadCatalog(const ModuleIdentity& identity,
                                                 const std::string& selfPath) noexcept {
  std::shared_ptr<EffectCatalog> catalog;
  try {
    catalog = std::make_shared<EffectCatalog>();
  } catch (...) {
    return nullptr;
  }
  EffectCatalog& c = *catalog;
  // Identity and title are set before anything that depends on the effect module, so a catalog
  // holding an error still has a name to show.
  c.identity = identity;
  c.title = identity.effectName + (identity.mixer ? " map" : "");
  try {
    // Layer files are read through the media module, loaded with the first.
    if (const std::string media = InstalledMediaFolder(selfPath); !media.empty()) {
      core::AddMediaModuleFolder(media);
    }
    auto module = render_host::Module::Load(FindEffectModule(identity.effectName, selfPath));
    render_host::EffectInstance probe(module);
    const std::string about = probe.About();
    bool hasMap = false;
    for (const render_host::ParamInfo& p : probe.params()) {
      hasMap = hasMap || (p.type == PF_Param_LAYER && p.name == kMapLayerName);
    }
    if (identity.mixer && !hasMap) {
      throw std::runtime_error("the effect " + identity.effectName + " has no layer parameter '" +
                               kMapLayerName + "' for the second input to feed");
    }
    // Leaving the map layer out moves the parameters after it down one index compared with the
    // filter.
    c.params = BridgeParams(probe.params(), identity.mixer ? kMapLayerName : "");
    const std::string first = Line(about, 0);
    std::string author = Line(about, 1);
    if (!author.empty() && author.back() == '.') author.pop_back();
    c.author = author;
    c.explanation = first + (identity.mixer ? "; the second input is the Map Layer" : "");
    ReadVersion(first, &c.majorVersion, &c.minorVersion);
    // Set last: a non-null module means every step above succeeded, which f0r_get_plugin_info
    // relies on to choose the explanation.
    c.module = std::move(module);
  } catch (const std::exception& e) {
    c.error = e.what();
    c.params.clear();
  } catch (...) {
    c.error = "loading the effect module failed";
    c.params.clear();
  }
  return catalog;
}

}  // namespace frei0r
