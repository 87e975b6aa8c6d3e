// Folders the preview may read from.
#include "preview/allowed_folders.h"

#include <algorithm>

namespace preview {

namespace fs = std::filesystem;

namespace {

// Where `path` really leads: absolute, with the symbolic links of its
// existing part followed and "." and ".." resolved. Empty when it cannot be
// worked out.
fs::path RealPath(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return {};
  return real.lexically_normal();
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

void AllowedFolders::AddFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  fs::path real = RealPath(folder);
  if (real.empty()) return;
  if (std::find(folders_.begin(), folders_.end(), real) == folders_.end()) folders_.push_back(real);
}

void AllowedFolders::AddFolderOf(const fs::path& file) {
  fs::path folder = fs::absolute(file).parent_path();
  AddFolder(folder);
}

bool AllowedFolders::Allows(const fs::path& path) const {
  const fs::path real = RealPath(path);
  if (real.empty()) return false;
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const fs::path& folder) { return IsInside(real, folder); });
}

}  // namespace preview
