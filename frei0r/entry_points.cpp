// The frei0r entry points of one module, built once per effect and kind
// (FX_FREI0R_MODULE, FX_FREI0R_EFFECT, FX_FREI0R_MIXER). This is the only
// place where frei0r hosts call in; nothing thrown leaves it (rendering
// catches its own failures in BridgeInstance::Update, to copy the frame).
#include "frei0r/frei0r_api.h"

#include <exception>
#include <memory>
#include <mutex>

#include "frei0r/bridge_instance.h"
#include "frei0r/effect_catalog.h"
#include "plugin_api/support/plugin_export.h"

#ifndef FX_FREI0R_MIXER
#define FX_FREI0R_MIXER 0
#endif

namespace {

using frei0r::BridgeInstance;
using frei0r::EffectCatalog;

// The catalog is made at the first call that needs it (f0r_init, as a rule)
// and kept while the process lives: hosts keep the name and explanation
// pointers they were given, and some init and deinit once per filter
// (ffmpeg). The module is never unloaded (-z nodelete), so nothing is lost
// by keeping it. The mutex guards only the pointer.
std::mutex gCatalogMutex;
std::shared_ptr<const EffectCatalog> gCatalog;

// Strings handed to hosts for a module whose effect could not be loaded.
constexpr const char* kMissingExplanation = "the effect module could not be loaded";

std::shared_ptr<const EffectCatalog> Catalog() noexcept {
  std::lock_guard<std::mutex> lock(gCatalogMutex);
  if (gCatalog == nullptr) {
    const frei0r::ModuleIdentity identity{FX_FREI0R_MODULE, FX_FREI0R_EFFECT, FX_FREI0R_MIXER != 0};
    try {
      gCatalog = frei0r::LoadCatalog(
          identity, render_host::Module::PathContaining(reinterpret_cast<const void*>(&Catalog)));
    } catch (...) {
      gCatalog = nullptr;
    }
  }
  return gCatalog;
}

BridgeInstance* Instance(f0r_instance_t instance) { return static_cast<BridgeInstance*>(instance); }

}  // namespace

PF_EXPORT int f0r_init(void) {
  // A module whose effect is missing still loads, so that the host never
  // fails on it; its instances copy frames and say why.
  return Catalog() != nullptr ? 1 : 0;
}

PF_EXPORT void f0r_deinit(void) {}

PF_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  const auto catalog = Catalog();
  info->name = catalog != nullptr ? catalog->title.c_str() : FX_FREI0R_EFFECT;
  info->author = catalog != nullptr && !catalog->author.empty() ? catalog->author.c_str() : "";
  info->plugin_type = FX_FREI0R_MIXER ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = catalog != nullptr ? catalog->majorVersion : 0;
  info->minor_version = catalog != nullptr ? catalog->minorVersion : 0;
  info->num_params = catalog != nullptr ? static_cast<int>(catalog->params.size()) : 0;
  info->explanation = catalog != nullptr && catalog->module != nullptr
                          ? catalog->explanation.c_str()
                          : kMissingExplanation;
}

PF_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (info == nullptr) return;
  const auto catalog = Catalog();
  if (catalog == nullptr || index < 0 || static_cast<size_t>(index) >= catalog->params.size()) {
    *info = f0r_param_info_t{"", F0R_PARAM_DOUBLE, ""};
    return;
  }
  const frei0r::BridgeParam& p = catalog->params[static_cast<size_t>(index)];
  info->name = p.info.name.c_str();
  info->type = p.frei0rType;
  info->explanation = p.explanation.c_str();
}

PF_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    const auto catalog = Catalog();
    if (catalog == nullptr) return nullptr;
    return new BridgeInstance(catalog, width, height);
  } catch (...) {
    return nullptr;
  }
}

PF_EXPORT void f0r_destruct(f0r_instance_t instance) {
  try {
    delete Instance(instance);
  } catch (...) {
  }
}

PF_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance == nullptr) return;
  try {
    Instance(instance)->SetValue(index, param);
  } catch (const std::exception& e) {
    Instance(instance)->Tell(e.what(), e.what());
  } catch (...) {
  }
}

PF_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance == nullptr) return;
  try {
    Instance(instance)->GetValue(index, param);
  } catch (...) {
  }
}

PF_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                          uint32_t* outframe) {
  if (instance != nullptr) Instance(instance)->Update(time, inframe, nullptr, outframe);
}

PF_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                           const uint32_t* inframe2, const uint32_t* /*inframe3*/,
                           uint32_t* outframe) {
  if (instance != nullptr) {
    Instance(instance)->Update(time, inframe1, FX_FREI0R_MIXER ? inframe2 : nullptr, outframe);
  }
}
