/*
 * Turns a plug-in name into the path of its module file: it gathers the search folders, lists the
 * modules in them, keeps the first file of each name and compares names in lower case. Nothing is
 * cached, so a lookup by name reads the environment and the folders again. The folder set by an
 * embedding library is one static string shared by all searches, and has to be set before searches
 * start on other threads.
 */
#include "core/plugin_search.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/messages.h"
#include "core/text.h"
#include "core/value_parse.h"

#ifndef FXHOST_BUILD_PLUGIN_DIR
#define FXHOST_BUILD_PLUGIN_DIR ""
#endif
#ifndef FXHOST_INSTALLED_PLUGIN_REL
#define FXHOST_INSTALLED_PLUGIN_REL "../lib/fxhost/plugins"
#endif

namespace core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModuleExtension = ".so";

std::string& InstalledPluginFolder() {
  static std::string folder;
  return folder;
}

// The kernel's link names the real executable, so a tool started through a symlink still looks
// beside its own file. Empty when the link can't be read.
fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace

void SetInstalledPluginFolder(const std::string& folder) { InstalledPluginFolder() = folder; }

std::vector<std::string> PluginPathFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("FXHOST_PLUGIN_PATH")) {
    std::string list = env;
    size_t start = 0;
    // Empty entries are skipped: "/a::/b" gives "/a" and "/b". The last entry sets start to size +
    // 1, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  return folders;
}

std::vector<std::string> PluginFolders() {
  std::vector<std::string> folders = PluginPathFolders();
  // An installed copy uses its own plug-ins, never those of the tree it was
  // built in, so that it works the same when the tree is gone.
  if (!InstalledPluginFolder().empty()) {
    folders.push_back(InstalledPluginFolder());
    return folders;
  }
  std::error_code ec;
  const fs::path installed = ExecutableFolder() / FXHOST_INSTALLED_PLUGIN_REL;
  // With an empty executable folder the relative path would be looked up in the current directory,
  // hence the first test.
  if (!ExecutableFolder().empty() && fs::is_directory(installed, ec)) {
    folders.push_back(installed.lexically_normal().string());
  } else if (std::string(FXHOST_BUILD_PLUGIN_DIR).size() > 0) {
    folders.push_back(FXHOST_BUILD_PLUGIN_DIR);
  }
  return folders;
}

std::vector<PluginFile> FindPlugins() {
  std::vector<PluginFile> found;
  std::set<std::string> names;
  for (const std::string& folder : PluginFolders()) {
    std::error_code ec;
    std::vector<fs::path> files;
    // A folder that is missing or can't be read sets ec and is passed over without an error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == kModuleExtension && it->is_regular_file(ec)) {
        files.push_back(it->path());
      }
    }
    // Directory order is unspecified; sorting fixes which file wins when two in one folder differ
    // in case alone: "Foo.so" comes before "foo.so".
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string name = file.stem().string();
      if (names.insert(core::Lowered(name)).second) found.push_back({name, file.string()});
    }
  }
  std::sort(found.begin(), found.end(), [](const PluginFile& a, const PluginFile& b) {
    return core::Lowered(a.name) < core::Lowered(b.name);
  });
  return found;
}

bool IsModulePath(const std::string& nameOrPath) {
  return nameOrPath.find('/') != std::string::npos ||
         (nameOrPath.size() > 3 &&
          core::Lowered(nameOrPath.substr(nameOrPath.size() - 3)) == kModuleExtension);
}

std::string ResolvePlugin(const std::string& nameOrPath) {
  if (nameOrPath.empty()) throw UsageError("no plug-in given; `fxhost list` shows them");
  // A path is returned as given, without a check that it exists.
  if (IsModulePath(nameOrPath)) return nameOrPath;
  const std::vector<PluginFile> plugins = FindPlugins();
  for (const PluginFile& plugin : plugins) {
    if (core::Lowered(plugin.name) == core::Lowered(nameOrPath)) return plugin.path;
  }
  std::string message = "unknown plug-in " + Quoted(nameOrPath) + "; ";
  // A misspelling: the nearest name, if near enough to be meant.
  const PluginFile* nearest = nullptr;
  // One more than the largest distance accepted: a 4-letter name allows 2 edits, a 12-letter name
  // 4. On a tie the first plug-in in name order stays.
  size_t best = std::max<size_t>(2, nameOrPath.size() / 3) + 1;
  for (const PluginFile& plugin : plugins) {
    const size_t d = core::EditDistanceIgnoringCase(nameOrPath, plugin.name);
    if (d < best) best = d, nearest = &plugin;
  }
  if (nearest) message += "did you mean " + core::Lowered(nearest->name) + "? ";
  if (plugins.empty()) {
    message += "no plug-ins were found";
  } else {
    message += "the plug-ins found are";
    for (size_t i = 0; i < plugins.size(); ++i) {
      message += (i ? ", " : " ") + plugins[i].name;
    }
  }
  message += " (searched:";
  const std::vector<std::string> folders = PluginFolders();
  for (const std::string& folder : folders) message += " " + folder;
  if (folders.empty()) message += " nothing";
  message += "; add folders with FXHOST_PLUGIN_PATH or give a module file's path)";
  throw UsageError(message);
}

std::string PluginDisplayName(const std::string& nameOrPath) {
  return fs::path(nameOrPath).stem().string();
}

}  // namespace core
