#include "core/file_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace core {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool IsMovieFile(const std::string& path) {
  // The usual containers, so that none is mistaken for a still image.
  static const char* const kMovies[] = {".mp4", ".mov",  ".mkv", ".webm", ".avi", ".m4v",
                                        ".mpg", ".mpeg", ".ogv", ".mxf",  ".flv", ".ts"};
  const std::string ext = LowerExtension(path);
  return std::any_of(std::begin(kMovies), std::end(kMovies),
                     [&](const char* m) { return ext == m; });
}

}  // namespace core
