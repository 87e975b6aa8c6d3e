// --compression's text by output format.
#include "media/encode_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "core/messages.h"

namespace media {

using core::Quoted;
using core::UsageError;

namespace {

// Accepts the text only if from_chars consumes all of it, so "5x", " 5" and "+5" give nullopt. A
// number too large for int sets ec and is refused as well, not clamped.
std::optional<int> WholeNumber(const std::string& text, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative char values,
  // which bytes above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "METHOD" or "METHOD:LEVEL" where the method takes a level.
std::optional<std::string> Method(const std::string& text, std::initializer_list<const char*> plain,
                                  std::initializer_list<const char*> leveled) {
  const std::string t = Lower(text);
  const size_t colon = t.find(':');
  // With no colon, find gives npos and substr returns the whole text, so name is then equal to t.
  const std::string name = t.substr(0, colon);
  for (const char* m : plain) {
    // A plain method must come without a colon: "lzw:5" matches nothing here and ends as nullopt.
    if (colon == std::string::npos && name == m) return name;
  }
  for (const char* m : leveled) {
    if (name != m) continue;
    if (colon == std::string::npos) return name;
    // The level stays in the result: "ZIP:6" returns "zip:6", while "zip:" and "zip:0" are
    // refused.
    if (WholeNumber(t.substr(colon + 1), 1, 9)) return t;
  }
  return std::nullopt;
}

}  // namespace

// Sets only the fields of the given format; the others keep their EncodeOptions defaults. Bad text
// throws a UsageError that starts with source and the quoted text.
EncodeOptions ParseCompression(const std::string& format, const std::string& text,
                               const std::string& source) {
  EncodeOptions options;
  auto refuse = [&](const char* takes) {
    return UsageError(source + " " + Quoted(text) + ": " + takes);
  };
  if (format == "png") {
    const size_t colon = text.find(':');
    // The level is required even when a filter follows: "6:paeth" reads 6, but ":paeth" leaves an
    // empty level and is refused.
    const std::optional<int> level = WholeNumber(text.substr(0, colon), 0, 9);
    if (!level) throw refuse("PNG files take a deflate level 0 to 9, optionally :FILTER");
    options.pngLevel = *level;
    if (colon != std::string::npos) {
      static const std::pair<const char*, int> kFilters[] = {
          {"none", 8}, {"sub", 16}, {"up", 32}, {"avg", 64}, {"paeth", 128}, {"adaptive", 0}};
      // Only the first colon splits, so "6:sub:up" looks for a filter "sub:up" and fails.
      const std::string name = Lower(text.substr(colon + 1));
      auto it = std::find_if(std::begin(kFilters), std::end(kFilters),
                             [&](const auto& f) { return name == f.first; });
      if (it == std::end(kFilters)) {
        throw refuse("the PNG filter is none, sub, up, avg, paeth or adaptive");
      }
      options.pngFilter = it->second;
    }
  } else if (format == "tiff") {
    auto method = Method(text, {"none", "lzw"}, {"zip"});
    if (!method) throw refuse("TIFF files take none, lzw, zip or zip:LEVEL (1 to 9)");
    options.tiffCompression = *method;
  } else if (format == "openexr") {
    const std::string t = Lower(text);
    // Tested by prefix before Method, so "b44a" or "dwaa:45" gets the reason about loss, not the
    // general list.
    if (t.rfind("b44", 0) == 0 || t.rfind("dwa", 0) == 0) {
      throw refuse(
          "lossy compression would change the pixels; use none, rle, zip, zips, piz or pxr24");
    }
    auto method = Method(text, {"none", "rle", "piz", "pxr24"}, {"zip", "zips"});
    if (!method) {
      throw refuse("OpenEXR files take none, rle, zip, zips, piz, pxr24 or zip:LEVEL (1 to 9)");
    }
    options.exrCompression = *method;
  } else if (format == "jpeg") {
    const std::optional<int> quality = WholeNumber(text, 1, 100);
    if (!quality) throw refuse("JPEG files take a quality 1 to 100");
    options.jpegQuality = *quality;
  } else {
    // Format names are compared exactly, so "PNG" in capitals also ends here.
    throw refuse("this output format takes no compression setting");
  }
  return options;
}

// The ranges and names are repeated by hand from ParseCompression; change both together.
const char* CompressionHelp() {
  return "PNG: deflate level 0-9, optionally :FILTER (none, sub, up, avg, paeth, adaptive); "
         "TIFF: none, lzw, zip[:1-9]; EXR: none, rle, zip[:1-9], zips[:1-9], piz, pxr24; "
         "JPEG: quality 1-100";
}

}  // namespace media
