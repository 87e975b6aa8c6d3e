/*
 * Turns paths into device and inode pairs with stat, keeps those of the inputs in a map, and looks
 * an output up there. Inputs and outputs both go through IdOf, so two spellings of one file meet
 * at one key.
 */
#include "core/file_id.h"

#include <sys/stat.h>

#include "core/messages.h"

namespace core {

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

FilesRead::FilesRead(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // An input that stat cannot reach is left out; emplace keeps the first spelling when two paths
    // name one file.
    if (const std::optional<FileId> id = IdOf(path)) byId_.emplace(*id, path);
  }
}

const std::string* FilesRead::Find(const std::string& path) const {
  const std::optional<FileId> id = IdOf(path);
  // An output that does not exist yet has no identity, so it matches no input.
  if (!id) return nullptr;
  const auto hit = byId_.find(*id);
  return hit == byId_.end() ? nullptr : &hit->second;
}

void FilesRead::RefuseAsOutput(const std::string& output) const {
  if (const std::string* input = Find(output)) {
    throw UsageError("output " + Quoted(output) + " is the input file " + Quoted(*input) +
                     "; choose another output");
  }
}

}  // namespace core
