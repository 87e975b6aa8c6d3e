// Where plug-in modules are found: the folders of FXHOST_PLUGIN_PATH (':'
// separated) first, then the installed folder beside the executable
// (<prefix>/lib/fxhost/plugins) when there is one, else the build's plug-in
// folder. A plug-in's name is its module file's name without extension,
// matched without regard to case; the first folder that has it wins.
#pragma once

#include <string>
#include <vector>

namespace core {

struct PluginFile {
  std::string name;  // as the file is named: "Tessavane"
  std::string path;
};

std::vector<std::string> PluginFolders();
// The folders of FXHOST_PLUGIN_PATH alone, in order; none when it is unset.
std::vector<std::string> PluginPathFolders();
// For a library that embeds the search (the Python module), whose process is
// not the tool: its own installed plug-in folder, searched after
// FXHOST_PLUGIN_PATH in place of the folder beside the executable and the
// build's folder. An empty folder restores the tool's search.
void SetInstalledPluginFolder(const std::string& folder);
// Every module file on the plug-in path, first of each name only, by name.
std::vector<PluginFile> FindPlugins();
// Whether `nameOrPath` names a module file rather than a plug-in: it holds
// a '/' or ends in .so.
bool IsModulePath(const std::string& nameOrPath);
// A name on the plug-in path, or a module file's path (anything containing
// a '/' or ending in .so). An unknown name throws a usage error listing the
// plug-ins found and the folders searched.
std::string ResolvePlugin(const std::string& nameOrPath);

// "Tessavane" for ".../Tessavane.so".
std::string PluginDisplayName(const std::string& nameOrPath);

}  // namespace core

// Opening a plug-in found here (open_plugin.h) goes with finding it.
#include "core/open_plugin.h"
