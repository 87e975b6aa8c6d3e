// Which file a path names, compared by device and inode rather than by
// spelling, so that a hard link or a bind mount of an input is still that
// input.
#pragma once

#include <sys/types.h>

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// The file `path` names, through symbolic links; nullopt when there is none.
std::optional<FileId> IdOf(const std::string& path);

// The files a run reads, by identity: what an output (a render's, the
// farm's, the preview's saved job) is checked against before it is written.
class FilesRead {
 public:
  explicit FilesRead(const std::vector<std::string>& paths);
  // The first path given that names the same file as `path`, or null.
  const std::string* Find(const std::string& path) const;
  // Throws UsageError ("output 'a.png' is the input file 'b.png'; ...")
  // when `output` is one of them.
  void RefuseAsOutput(const std::string& output) const;

 private:
  std::map<FileId, std::string> byId_;
};

}  // namespace core
