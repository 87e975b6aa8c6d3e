// Which file a path names, compared by device and inode rather than by
// spelling, so that a hard link or a bind mount of an input is still that
// input.
#pragma once

#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

namespace core {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// The file `path` names, through symbolic links; nullopt when there is none.
std::optional<FileId> IdOf(const std::string& path);

}  // namespace core
