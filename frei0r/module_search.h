// Where a frei0r module finds the effect module it drives, with no variable
// to set in either layout:
//   1. the folders of FXHOST_PLUGIN_PATH (':' separated), as the tool;
//   2. the frei0r module's own folder;
//   3. the installed plug-in folder relative to it (<prefix>/lib/frei0r-1 ->
//      <prefix>/lib/fxhost/plugins);
//   4. when that folder does not exist, the build tree's plug-in folder.
// A module's name is its file name without ".so", matched without regard to
// case, but exactly in the frei0r module's own folder, where the frei0r
// modules' lower-case names would match too; the frei0r module itself never
// counts.
#pragma once

#include <string>
#include <vector>

namespace frei0r {

std::vector<std::string> EffectModuleFolders(const std::string& selfPath);
// Where the installed media module lies relative to the frei0r module
// (<prefix>/lib/frei0r-1 -> <prefix>/lib/fxhost), or empty.
std::string InstalledMediaFolder(const std::string& selfPath);
// The effect module's path; throws std::runtime_error naming the folders
// searched.
std::string FindEffectModule(const std::string& effectName, const std::string& selfPath);

}  // namespace frei0r
