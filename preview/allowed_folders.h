// The folders whose files the preview may read at a request's word: the
// folders of the files given at start and the working directory, with
// everything below them. A path is judged by where it really leads, with
// every ".." and symbolic link resolved, so neither can step outside; a
// file is read through the descriptor it was judged by, so that a link
// swapped in after the check is not followed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"

namespace preview {

// A file outside the allowed folders, or a link the preview does not
// follow (403 for the server).
class OutsideFolders : public core::ToolError {
 public:
  explicit OutsideFolders(const std::string& message)
      : core::ToolError(core::kExitUsage, message) {}
};

// A file opened for reading; its path() ("/proc/self/fd/N") reopens the
// very file while this is alive, whatever its name now leads to.
class OpenedFile {
 public:
  // Takes `fd` over.
  explicit OpenedFile(int fd);
  ~OpenedFile();
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&&) = delete;
  OpenedFile(const OpenedFile&) = delete;

  int fd() const noexcept { return fd_; }
  const std::string& path() const noexcept { return path_; }
  const struct stat& status() const noexcept { return status_; }

 private:
  int fd_;
  std::string path_;
  struct stat status_ {};
};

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

  // Opens `path` for reading, refusing (OutsideFolders) a name that ends in
  // a symbolic link and a file whose opened self lies outside the folders,
  // however its name got there. A regular file only; a file that cannot be
  // opened throws ToolError (exit 1) naming it and `role`.
  OpenedFile Open(const std::filesystem::path& path, const std::string& role) const;

  const std::vector<std::filesystem::path>& folders() const noexcept { return folders_; }

 private:
  bool Inside(const std::filesystem::path& real) const;

  std::vector<std::filesystem::path> folders_;
};

}  // namespace preview
