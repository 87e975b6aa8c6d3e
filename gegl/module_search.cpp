// Finding the effect modules beside, above or apart from the GEGL module.
#include "gegl/module_search.h"

#include <filesystem>
#include <stdexcept>

#include "core/plugin_search.h"
#include "core/text.h"

#ifndef FX_GEGL_INSTALLED_PLUGIN_REL
#define FX_GEGL_INSTALLED_PLUGIN_REL "../../fxhost/plugins"
#endif
#ifndef FX_GEGL_BUILD_PLUGIN_DIR
#define FX_GEGL_BUILD_PLUGIN_DIR ""
#endif

namespace gegl {

namespace fs = std::filesystem;

std::vector<std::string> EffectModuleFolders(const std::string& selfPath) {
  std::vector<std::string> folders = core::PluginPathFolders();
  std::error_code ec;
  // GEGL users link an installed folder into their own plug-ins folder: the
  // installed effects lie beside the real file, not beside the link.
  fs::path self = fs::weakly_canonical(fs::path(selfPath), ec);
  if (ec) self = selfPath;
  const fs::path own = self.parent_path();
  if (!own.empty()) {
    folders.push_back(own.string());
    // An installed copy uses its installed plug-ins, never the build tree's.
    const fs::path installed = (own / FX_GEGL_INSTALLED_PLUGIN_REL).lexically_normal();
    if (fs::is_directory(installed, ec)) {
      folders.push_back(installed.string());
      return folders;
    }
  }
  if (std::string(FX_GEGL_BUILD_PLUGIN_DIR).size() > 0) folders.push_back(FX_GEGL_BUILD_PLUGIN_DIR);
  return folders;
}

std::string FindEffectModule(const std::string& effectName, const std::string& selfPath) {
  const std::vector<std::string> folders = EffectModuleFolders(selfPath);
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& file = it->path();
      if (file.extension() != ".so" || !core::EqualsIgnoringCase(file.stem().string(), effectName))
        continue;
      std::error_code kind;
      if (it->is_regular_file(kind)) return file.string();
    }
  }
  std::string searched;
  for (const std::string& folder : folders) searched += (searched.empty() ? "" : ", ") + folder;
  throw std::runtime_error("the effect module " + effectName + ".so was not found (searched: " +
                           (searched.empty() ? "nothing" : searched) +
                           "; add its folder to FXHOST_PLUGIN_PATH)");
}

}  // namespace gegl
