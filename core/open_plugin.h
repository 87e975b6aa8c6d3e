// Loading a plug-in module and making an effect instance of it, with the
// loader's and the plug-in's failures as the tool's errors.
#pragma once

#include <memory>
#include <string>

namespace render_host {
class EffectInstance;
}

namespace core {

// Loads the plug-in (a name on the plug-in path or a module file's path, as
// ResolvePlugin takes it) and makes an instance: global and parameter setup
// have run. Loader and plug-in failures throw ToolError (exit 1) naming the
// module and the problem; an unknown name is a usage error (exit 2).
std::unique_ptr<render_host::EffectInstance> OpenPlugin(const std::string& nameOrPath);

}  // namespace core
