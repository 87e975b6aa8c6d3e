// The table that says which codec module does which format.
#include "media/image_codecs.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "media/media_modules.h"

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
    {"png", "PNG", "fxhost_png.so", {"\x89PNG\r\n\x1a\n"sv, {}}},
    {"jpeg", "JPEG", "fxhost_oiio.so", {"\xff\xd8\xff"sv, {}}},
    {"tiff", "TIFF", "fxhost_oiio.so", {"II*\0"sv, "MM\0*"sv}},
    {"openexr", "OpenEXR", "fxhost_oiio.so", {"v/1\x01"sv, {}}},
};

bool IsOfKind(const std::string& head, const Kind& kind) {
  for (std::string_view magic : kind.magic) {
    if (!magic.empty() && std::string_view(head).starts_with(magic)) return true;
  }
  return false;
}

std::mutex gThreadsMutex;
int gThreads = 0;
std::vector<const ImageCodec*> gThreaded;  // the codecs told gThreads

const ImageCodec& Codec(const std::string& module, const std::string& label,
                        const std::string& named) {
  const ImageCodec& codec = MediaModule<ImageCodec>(module, kImageCodecEntryName,
                                                    kImageCodecInterface, named, label + " files");
  std::lock_guard<std::mutex> lock(gThreadsMutex);
  if (std::find(gThreaded.begin(), gThreaded.end(), &codec) == gThreaded.end()) {
    gThreaded.push_back(&codec);
    if (gThreads > 0) codec.SetThreads(gThreads);
  }
  return codec;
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

const ImageCodec& CodecForWriting(const std::string& format, const std::string& formatPath) {
  const std::string named = "output " + core::Quoted(formatPath);
  for (const Kind& kind : kKinds) {
    if (format == kind.format) return Codec(kind.module, kind.label, named);
  }
  return Codec(kGeneralModule, format, named);
}

void SetCodecThreads(int threads) {
  std::lock_guard<std::mutex> lock(gThreadsMutex);
  gThreads = threads;
  for (const ImageCodec* codec : gThreaded) codec->SetThreads(threads);
}

}  // namespace media
