// Loading the media library's modules once each.
#include "media/media_modules.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/media_library.h"
#include "render_host/host_error.h"
#include "render_host/module.h"

namespace media {
namespace {

// Finds a module file, loads it and hands out its entry symbol, remembering success and failure
// alike. MediaModuleSymbol looks in gLoaded under the lock and calls Load on a miss. Load returns
// a missing or unloadable module as a reason in text, which is stored and thrown again for each
// later caller under that caller's own wording.
struct Loaded {
  void* entry = nullptr;
  std::string why;  // why it did not load
};

std::mutex gModuleMutex;
std::map<std::string, Loaded> gLoaded;  // by module file name, for the process's life

Loaded Load(const std::string& module, const char* entryName) {
  Loaded result;
  const std::vector<std::string> candidates = core::LibraryModuleCandidates(module);
  std::string path;
  for (const std::string& file : candidates) {
    // The first candidate that is a regular file is taken; if it then fails to load, later
    // candidates are not tried.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      path = file;
      break;
    }
  }
  if (path.empty()) {
    std::string tried;
    for (const std::string& file : candidates) tried += (tried.empty() ? "" : ", ") + file;
    result.why = "it was not found (looked for " + tried + ")";
    return result;
  }
  std::shared_ptr<render_host::Module> loaded;
  try {
    loaded = render_host::Module::LoadWithoutEntry(path);
  } catch (const render_host::HostError& e) {
    result.why = e.what();
    return result;
  }
  result.entry = loaded->Symbol(entryName);
  if (result.entry == nullptr) {
    result.why = core::Quoted(path) + " has no " + entryName;
    return result;
  }
  // Never unloaded, not even at exit: what it made (readers, threads) may
  // outlive any caller.
  static auto* kept = new std::vector<std::shared_ptr<render_host::Module>>();
  kept->push_back(std::move(loaded));
  return result;
}

}  // namespace

void* MediaModuleSymbol(const std::string& module, const char* entryName, const std::string& named,
                        const std::string& what) {
  // Held through the load as well, so that a second thread waits for the result instead of loading
  // again. Load's list of kept modules relies on it too.
  std::lock_guard<std::mutex> lock(gModuleMutex);
  auto found = gLoaded.find(module);
  // The key leaves out entryName: a module must be asked for by the same one each time.
  if (found == gLoaded.end()) found = gLoaded.emplace(module, Load(module, entryName)).first;
  if (found->second.entry == nullptr) {
    throw core::Failure(named + ": " + what + " need " + module +
                        ", which did not load: " + core::OneLine(found->second.why));
  }
  return found->second.entry;
}

}  // namespace media
