// The folders whose files the preview may read at a request's word: the
// folders of the files given at start and the working directory, with
// everything below them. A path is judged by where it really leads, with
// every ".." and symbolic link resolved, so neither can step outside.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace preview {

class AllowedFolders {
 public:
  // Adds `folder` as it really is (resolved); a folder that does not exist
  // is ignored.
  void AddFolder(const std::filesystem::path& folder);
  // Adds the folder that holds `file`.
  void AddFolderOf(const std::filesystem::path& file);

  // Whether `path` (absolute, or relative to the working directory) leads
  // to a place inside one of the folders. The file need not exist.
  bool Allows(const std::filesystem::path& path) const;

  const std::vector<std::filesystem::path>& folders() const noexcept { return folders_; }

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace preview
