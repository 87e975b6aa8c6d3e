// Loading plug-in modules with the dynamic loader.
#include "module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host_error.h"

namespace render_host {
namespace {

// Loads a shared object and ties its handle to a Module that closes it on destruction. Both
// factories open the file through OpenModule; Load also insists on the entry point. Pointers taken
// from entry() or Symbol() are usable only while a shared_ptr keeps the Module alive.
std::string LoaderError() {
  const char* e = dlerror();
  return e != nullptr ? e : "unknown loader error";
}

void* OpenModule(const std::string& path) {
  struct stat st {};
  // Checking the file first separates a path that cannot be reached from a file the loader
  // rejects.
  if (::stat(path.c_str(), &st) != 0) {
    throw HostError(HostErrc::kModuleNotFound,
                    "cannot load module '" + path + "': " + std::strerror(errno));
  }
  // A bare file name would send the loader searching the library path.
  const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps one
  // module's exports from satisfying another's references.
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw HostError(HostErrc::kNotAModule,
                    "'" + path + "' is not a loadable module: " + LoaderError());
  }
  return handle;
}

}  // namespace

std::shared_ptr<Module> Module::Load(const std::string& path) {
  void* handle = OpenModule(path);
  dlerror();
  void* entry = dlsym(handle, "EntryPointFunc");
  if (entry == nullptr) {
    // The reason is copied before dlclose, which may overwrite the loader's message. No Module
    // owns the handle yet, so it is closed by hand.
    const std::string why = LoaderError();
    dlclose(handle);
    throw HostError(HostErrc::kNoEntryPoint, "module '" + path + "' has no EntryPointFunc: " + why);
  }
  return std::shared_ptr<Module>(
      new Module(path, handle, reinterpret_cast<PF_EntryPointFunc>(entry)));
}

std::shared_ptr<Module> Module::LoadWithoutEntry(const std::string& path) {
  return std::shared_ptr<Module>(new Module(path, OpenModule(path), nullptr));
}

std::string Module::PathContaining(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

Module::Module(std::string path, void* handle, PF_EntryPointFunc entry)
    : path_(std::move(path)), handle_(handle), entry_(entry) {}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* Module::Symbol(const char* name) const noexcept {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace render_host
