// The libFuzzer driver of one target; FX_FUZZ_TARGET names its entry
// function and FX_PLUGIN_DIR is the fuzz build's plug-in folder.
#include <cstdlib>

#include "fuzz/entries/fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // FXFUZZ_PLUGIN_DIR lets a copied binary find the modules elsewhere.
  const char* dir = std::getenv("FXFUZZ_PLUGIN_DIR");
  fxfuzz::SetPluginDir(dir != nullptr ? dir : FX_PLUGIN_DIR);
#ifdef FX_FUZZ_PLUGINS
  fxfuzz::LoadPlugins();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fxfuzz::FX_FUZZ_TARGET(data, size);
}
