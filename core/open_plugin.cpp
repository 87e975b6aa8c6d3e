/*
 * Opens a plug-in in three steps, finding its path, loading the module and setting up an effect
 * instance that takes over the module, and reports a HostError from the last two as a Failure.
 */
#include "core/open_plugin.h"

#include "core/messages.h"
#include "core/plugin_search.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"
#include "render_host/module.h"

namespace core {

std::unique_ptr<render_host::EffectInstance> OpenPlugin(const std::string& nameOrPath) {
  // Outside the try blocks, so its exceptions reach the caller unchanged.
  const std::string path = ResolvePlugin(nameOrPath);
  std::shared_ptr<render_host::Module> module;
  try {
    module = render_host::Module::Load(path);
  } catch (const render_host::HostError& e) {
    // The loader's message names the file already.
    const std::string what = e.what();
    // Adds the path only where the message lacks it.
    throw Failure(what.find(path) != std::string::npos ? what
                                                       : "plug-in " + Quoted(path) + ": " + what);
  }
  try {
    return std::make_unique<render_host::EffectInstance>(std::move(module));
  } catch (const render_host::HostError& e) {
    throw Failure(std::string("plug-in ") + Quoted(path) + ": setting up failed: " + e.what());
  }
}

}  // namespace core
