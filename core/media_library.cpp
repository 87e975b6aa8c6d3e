// Finding and loading the media module once, on first use.
#include "core/media_library.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "core/messages.h"
#include "render_host/host_error.h"
#include "render_host/module.h"

#ifndef FXHOST_BUILD_MEDIA_DIR
#define FXHOST_BUILD_MEDIA_DIR ""
#endif

namespace core {
namespace {

namespace fs = std::filesystem;

using Entry = const MediaLibrary* (*)(int);

// Guards the two variables below. Media() holds it while it loads, so threads that come at the
// same time wait and then share the one library. It is not recursive, so nothing run under it may
// call back into the functions that take it.
std::mutex gMediaMutex;
std::vector<std::string> gMediaFolders;  // given by the front-end
const MediaLibrary* gMedia = nullptr;    // once loaded, for the process's life

// stat follows symbolic links, so a link to a regular file counts, while a folder or a path that
// cannot be examined does not.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads the module and asks its entry function for the interface, turning each problem into a
// Failure. On success a reference to the module is left on the heap for good, as the returned
// pointer is only valid while the module stays loaded.
const MediaLibrary* Load(const std::string& path) {
  std::shared_ptr<render_host::Module> module;
  try {
    module = render_host::Module::LoadWithoutEntry(path);
  } catch (const render_host::HostError& e) {
    throw Failure(std::string("the media library, which reads and writes image and movie files: ") +
                  e.what());
  }
  auto entry = reinterpret_cast<Entry>(module->Symbol(kMediaEntryName));
  // Null has two causes, a missing symbol or an entry that declines this interface number, and the
  // message below tells them apart by `entry`.
  const MediaLibrary* media = entry != nullptr ? entry(kMediaInterface) : nullptr;
  if (media == nullptr) {
    throw Failure("the media library " + Quoted(path) +
                  (entry == nullptr ? std::string(" has no ") + kMediaEntryName
                                    : std::string(" is of another build of fxhost")) +
                  "; reinstall fxhost");
  }
  // Never unloaded: its decoders' threads and the worlds it made outlive
  // any one caller.
  new std::shared_ptr<render_host::Module>(std::move(module));
  return media;
}

// Takes the folders by value, so the ones appended here do not reach gMediaFolders. The order of
// the result is the order of preference.
std::vector<std::string> CandidatesIn(std::vector<std::string> folders,
                                      const std::string& fileName) {
  // The module (or executable) this core is linked into.
  const fs::path self = render_host::Module::PathContaining(reinterpret_cast<const void*>(&Media));
  if (!self.empty()) {
    folders.push_back(self.parent_path().string());
    // Installed: bin/fxhost and lib/fxhost/fxhost_*.so.
    folders.push_back((self.parent_path().parent_path() / "lib" / "fxhost").string());
  }
  if (*FXHOST_BUILD_MEDIA_DIR != '\0') folders.emplace_back(FXHOST_BUILD_MEDIA_DIR);
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    // Normalizing makes "a/./b" and "a/b" the same text, so that one file is not listed twice. It
    // works on the text alone and resolves no links.
    const std::string file = (fs::path(folder) / fileName).lexically_normal().string();
    bool seen = false;
    for (const std::string& f : files) seen = seen || f == file;
    if (!seen) files.push_back(file);
  }
  return files;
}

}  // namespace

void AddMediaModuleFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gMediaMutex);
  // Once the library is loaded, a new folder changes only the candidate lists, not what Media()
  // returns.
  gMediaFolders.push_back(folder);
}

std::vector<std::string> MediaModuleCandidates() {
  std::lock_guard<std::mutex> lock(gMediaMutex);
  return CandidatesIn(gMediaFolders, kMediaModuleName);
}

std::vector<std::string> LibraryModuleCandidates(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(gMediaMutex);
  return CandidatesIn(gMediaFolders, fileName);
}

const MediaLibrary& Media() {
  std::lock_guard<std::mutex> lock(gMediaMutex);
  if (gMedia != nullptr) return *gMedia;
  const std::vector<std::string> candidates = CandidatesIn(gMediaFolders, kMediaModuleName);
  for (const std::string& file : candidates) {
    // The first regular file decides: if it fails to load, the exception leaves and later
    // candidates are not tried. gMedia is then still null, so the next call starts over.
    if (IsFile(file)) return *(gMedia = Load(file));
  }
  std::string tried;
  for (const std::string& file : candidates) tried += (tried.empty() ? "" : ", ") + file;
  throw Failure(std::string("the media library ") + kMediaModuleName +
                ", which reads and writes image and movie files, was not found (looked for " +
                (tried.empty() ? std::string("nothing") : tried) + "); reinstall fxhost");
}

}  // namespace core
