/*
 * Sorts paths by their extension and words the reason a file was not found, from the text of the
 * path alone and without asking the file system.
 */
#include "core/file_names.h"

#include <limits.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace core {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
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

std::string MissingFileReason(const std::string& path) {
  // PATH_MAX counts the terminating null, so a path of exactly PATH_MAX bytes is already too long;
  // hence the - 1 in the message.
  if (path.size() >= PATH_MAX) {
    return "its path is " + std::to_string(path.size()) + " bytes, longer than the " +
           std::to_string(PATH_MAX - 1) + " the system takes";
  }
  // Measures each name between slashes; the empty name in "a//b" has length 0 and passes.
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > NAME_MAX) {
      return "a name in its path is " + std::to_string(end - start) + " bytes, longer than the " +
             std::to_string(NAME_MAX) + " a file name may have";
    }
    start = end + 1;
  }
  return "no such file";
}

}  // namespace core
