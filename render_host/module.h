// A loaded plug-in module. The only file that deals with the dynamic loader.
#pragma once

#include <memory>
#include <string>

#include "plugin_api/pf_data_blocks.h"

namespace render_host {

class Module {
 public:
  // Throws HostError (kModuleNotFound, kNotAModule, kNoEntryPoint) whose
  // message names the file and carries the loader's words. Nothing in the
  // module is called.
  static std::shared_ptr<Module> Load(const std::string& path);
  // A module of another interface, which need not export EntryPointFunc
  // (entry() is null); reach it through Symbol(). Throws as Load does.
  static std::shared_ptr<Module> LoadWithoutEntry(const std::string& path);
  // The file of the loaded object (executable or module) that holds
  // `address`, or empty when the loader cannot tell.
  static std::string PathContaining(const void* address);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const noexcept { return path_; }
  PF_EntryPointFunc entry() const noexcept { return entry_; }
  // Another exported symbol, or null.
  void* Symbol(const char* name) const noexcept;

 private:
  Module(std::string path, void* handle, PF_EntryPointFunc entry);
  std::string path_;
  void* handle_ = nullptr;
  PF_EntryPointFunc entry_ = nullptr;
};

}  // namespace render_host
