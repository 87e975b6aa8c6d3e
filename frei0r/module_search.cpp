// Finding the effect module beside, above or apart from the frei0r module.
#include "frei0r/module_search.h"

#include <filesystem>
#include <stdexcept>

#include "core/plugin_search.h"
#include "core/text.h"

#ifndef FX_FREI0R_INSTALLED_PLUGIN_REL
// Joined to the frei0r module's own folder, not to the working directory; a build may define its
// own value.
#define FX_FREI0R_INSTALLED_PLUGIN_REL "../fxhost/plugins"
#endif
#ifndef FX_FREI0R_INSTALLED_MEDIA_REL
#define FX_FREI0R_INSTALLED_MEDIA_REL "../fxhost"
#endif
#ifndef FX_FREI0R_BUILD_PLUGIN_DIR
// Empty leaves the build tree out of the search.
#define FX_FREI0R_BUILD_PLUGIN_DIR ""
#endif

namespace frei0r {

namespace fs = std::filesystem;

std::vector<std::string> EffectModuleFolders(const std::string& selfPath) {
  // The order is the precedence, since FindEffectModule takes the first match: the variable's
  // folders come before the module's own.
  std::vector<std::string> folders = core::PluginPathFolders();
  std::error_code ec;
  const fs::path own = fs::path(selfPath).parent_path();
  if (!own.empty()) {
    folders.push_back(own.string());
    // An installed copy uses its installed plug-ins, never the build tree's.
    const fs::path installed = (own / FX_FREI0R_INSTALLED_PLUGIN_REL).lexically_normal();
    // With an error code, a folder that is missing or cannot be examined gives false instead of
    // throwing, and the search falls back to the build tree.
    if (fs::is_directory(installed, ec)) {
      folders.push_back(installed.string());
      return folders;
    }
  }
  if (std::string(FX_FREI0R_BUILD_PLUGIN_DIR).size() > 0)
    folders.push_back(FX_FREI0R_BUILD_PLUGIN_DIR);
  return folders;
}

std::string InstalledMediaFolder(const std::string& selfPath) {
  const fs::path own = fs::path(selfPath).parent_path();
  if (own.empty()) return {};
  // The path is worked out from its text alone, so the folder returned need not exist.
  return (own / FX_FREI0R_INSTALLED_MEDIA_REL).lexically_normal().string();
}

std::string FindEffectModule(const std::string& effectName, const std::string& selfPath) {
  std::error_code ec;
  const std::vector<std::string> folders = EffectModuleFolders(selfPath);
  const fs::path own = fs::path(selfPath).parent_path();
  for (const std::string& folder : folders) {
    // Beside the frei0r modules only the exact name counts: "tessavane.so"
    // there is the frei0r module, "Tessavane.so" the effect.
    const bool exact = !own.empty() && fs::equivalent(folder, own, ec);
    // The comparison leaves an error when a folder does not exist, and the loop's condition reads
    // the same ec.
    ec.clear();
    // A folder that cannot be opened or read on ends its own loop, and the search goes on with the
    // next one.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& file = it->path();
      const std::string stem = file.stem().string();
      if (file.extension() != ".so" ||
          !(exact ? stem == effectName : core::EqualsIgnoringCase(stem, effectName))) {
        continue;
      }
      std::error_code same;
      // Compared as files rather than by name, so the module is also recognised through a symbolic
      // link.
      if (!selfPath.empty() && fs::equivalent(file, selfPath, same)) continue;
      // A directory with a matching name is passed over.
      if (it->is_regular_file(same)) return file.string();
    }
    ec.clear();
  }
  std::string searched;
  for (const std::string& folder : folders) searched += (searched.empty() ? "" : ", ") + folder;
  throw std::runtime_error("the effect module " + effectName + ".so was not found (searched: " +
                           (searched.empty() ? "nothing" : searched) +
                           "; add its folder to FXHOST_PLUGIN_PATH)");
}

}  // namespace frei0r
