// Where the GEGL module finds the effect modules it drives, with no variable
// to set in either layout:
//   1. the folders of FXHOST_PLUGIN_PATH (':' separated), as the tool;
//   2. the GEGL module's own folder (links followed);
//   3. the installed plug-in folder relative to it (<prefix>/lib/<arch>/
//      gegl-0.4 -> <prefix>/lib/fxhost/plugins);
//   4. when that folder does not exist, the build tree's plug-in folder.
// A name matches a module file's name without ".so", without regard to case.
#pragma once

#include <string>
#include <vector>

namespace gegl {

std::vector<std::string> EffectModuleFolders(const std::string& selfPath);
// The effect module's path; throws std::runtime_error naming the folders
// searched.
std::string FindEffectModule(const std::string& effectName, const std::string& selfPath);

}  // namespace gegl
