// The formats' codec modules: the table that says which module does which
// format, and loading each once.
#include "media/image_codecs.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/media_library.h"
#include "core/messages.h"
#include "render_host/host_error.h"
#include "render_host/module.h"

namespace media {
namespace {

// The module for everything no other module does.
constexpr const char* kGeneralModule = "fxhost_oiio.so";

// One format a module of its own (or the general one) does, known by its
// first bytes.
struct Kind {
  const char* format;  // as OutputFormatFor names it
  const char* label;   // for messages
  const char* module;
  std::string_view magic[2];  // what such files start with (either)
};

using namespace std::string_view_literals;
constexpr Kind kKinds[] = {
    {"png", "PNG", "fxhost_oiio.so", {"\x89PNG\r\n\x1a\n"sv, {}}},
    {"jpeg", "JPEG", "fxhost_jpeg.so", {"\xff\xd8\xff"sv, {}}},
    {"tiff", "TIFF", "fxhost_tiff.so", {"II*\0"sv, "MM\0*"sv}},
    {"openexr", "OpenEXR", "fxhost_exr.so", {"v/1\x01"sv, {}}},
};

bool IsOfKind(const std::string& head, const Kind& kind) {
  for (std::string_view magic : kind.magic) {
    if (!magic.empty() && std::string_view(head).starts_with(magic)) return true;
  }
  return false;
}

std::mutex gCodecMutex;
int gThreads = 0;
struct Loaded {
  const ImageCodec* codec = nullptr;
  std::string why;  // why it did not load
};
std::map<std::string, Loaded> gLoaded;  // by module file name, for the process's life

// Loads `module` (under gCodecMutex), or says why it did not.
Loaded LoadCodec(const std::string& module) {
  Loaded result;
  const std::vector<std::string> candidates = core::LibraryModuleCandidates(module);
  std::string path;
  for (const std::string& file : candidates) {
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
  using Entry = const ImageCodec* (*)(int);
  auto entry = reinterpret_cast<Entry>(loaded->Symbol(kImageCodecEntryName));
  result.codec = entry != nullptr ? entry(kImageCodecInterface) : nullptr;
  if (result.codec == nullptr) {
    result.why =
        core::Quoted(path) + (entry == nullptr ? std::string(" has no ") + kImageCodecEntryName
                                               : std::string(" is of another build of fxhost"));
    return result;
  }
  // Never unloaded: readers and writers it made may outlive any caller.
  new std::shared_ptr<render_host::Module>(std::move(loaded));
  if (gThreads > 0) result.codec->SetThreads(gThreads);
  return result;
}

const ImageCodec& Codec(const std::string& module, const std::string& label,
                        const std::string& named) {
  std::lock_guard<std::mutex> lock(gCodecMutex);
  auto found = gLoaded.find(module);
  if (found == gLoaded.end()) found = gLoaded.emplace(module, LoadCodec(module)).first;
  if (found->second.codec == nullptr) {
    throw core::Failure(named + ": " + label + " files need " + module +
                        ", which did not load: " + core::OneLine(found->second.why));
  }
  return *found->second.codec;
}

}  // namespace

const ImageCodec& CodecForReading(const std::string& path, const std::string& role) {
  std::string head(16, '\0');
  {
    std::ifstream file(path, std::ios::binary);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  }
  const std::string named = role + " " + core::Quoted(path);
  for (const Kind& kind : kKinds) {
    if (IsOfKind(head, kind)) return Codec(kind.module, kind.label, named);
  }
  return Codec(kGeneralModule, "image", named);
}

const ImageCodec& GeneralCodec(const std::string& path, const std::string& role) {
  return Codec(kGeneralModule, "image", role + " " + core::Quoted(path));
}

const ImageCodec& CodecForWriting(const std::string& format, const std::string& formatPath) {
  const std::string named = "output " + core::Quoted(formatPath);
  for (const Kind& kind : kKinds) {
    if (format == kind.format) return Codec(kind.module, kind.label, named);
  }
  return Codec(kGeneralModule, format, named);
}

void SetCodecThreads(int threads) {
  std::lock_guard<std::mutex> lock(gCodecMutex);
  gThreads = threads;
  for (const auto& [module, loaded] : gLoaded) {
    if (loaded.codec != nullptr) loaded.codec->SetThreads(threads);
  }
}

}  // namespace media
