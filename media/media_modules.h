// The media library's modules (image codecs, movies): found as the media
// module is (core::LibraryModuleCandidates), loaded once per process on
// first use, from any thread, and never unloaded.
#pragma once

#include <string>

#include "core/messages.h"

namespace media {

// The symbol `entryName` of module file `module`, loading it on the first
// call. Throws Failure "<named>: <what> need <module>, which did not load:
// <why>" when it is not found, does not load or lacks the symbol; later
// calls throw the same without trying again.
void* MediaModuleSymbol(const std::string& module, const char* entryName, const std::string& named,
                        const std::string& what);

// The interface `Interface` that module `module` gives by its entry point
//   extern "C" const Interface* <entryName>(int interface);
// throwing as above, or when the module is of another build.
template <typename Interface>
const Interface& MediaModule(const std::string& module, const char* entryName, int interface,
                             const std::string& named, const std::string& what) {
  using Entry = const Interface* (*)(int);
  auto entry = reinterpret_cast<Entry>(MediaModuleSymbol(module, entryName, named, what));
  const Interface* found = entry(interface);
  if (found == nullptr) {
    throw core::Failure(named + ": " + what + " need " + module +
                        ", which is of another build of fxhost; reinstall fxhost");
  }
  return *found;
}

}  // namespace media
