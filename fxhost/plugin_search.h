// Where plug-in modules are found: the folders of FXHOST_PLUGIN_PATH (':'
// separated) first, then the installed folder beside the executable
// (<prefix>/lib/fxhost/plugins) when there is one, else the build's plug-in
// folder. A plug-in's name is its module file's name without extension,
// matched without regard to case; the first folder that has it wins.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

struct PluginFile {
  std::string name;  // as the file is named: "Tessavane"
  std::string path;
};

std::vector<std::string> PluginFolders();
// Every module file on the plug-in path, first of each name only, by name.
std::vector<PluginFile> FindPlugins();
// Whether `nameOrPath` names a module file rather than a plug-in: it holds
// a '/' or ends in .so.
bool IsModulePath(const std::string& nameOrPath);
// A name on the plug-in path, or a module file's path (anything containing
// a '/' or ending in .so). An unknown name throws a usage error listing the
// plug-ins found and the folders searched.
std::string ResolvePlugin(const std::string& nameOrPath);

}  // namespace fxhost

#include <memory>

namespace fx {
class EffectInstance;
}

namespace fxhost {

// Loads the plug-in (name or path) and makes an instance: global and
// parameter setup have run. Loader and plug-in failures throw ToolError
// (exit 1) naming the module and the problem.
std::unique_ptr<fx::EffectInstance> OpenPlugin(const std::string& nameOrPath);
// "Tessavane" for ".../Tessavane.so".
std::string PluginDisplayName(const std::string& nameOrPath);

}  // namespace fxhost
