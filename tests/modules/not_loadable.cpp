// A shared object the loader refuses: it needs a symbol nothing defines.
extern "C" int FxSymbolThatNoLibraryDefines(int);

extern "C" __attribute__((visibility("default"))) int EntryPointFunc(int cmd) {
  return FxSymbolThatNoLibraryDefines(cmd);
}
