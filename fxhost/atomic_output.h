// An output file that appears complete or not at all: written to a temporary
// file beside the target and renamed into place on Commit(). Destroyed
// uncommitted (a failure, a cancelled render), it removes the temporary file
// and leaves whatever the target held before untouched.
#pragma once

#include <string>

namespace fxhost {

class AtomicOutput {
 public:
  explicit AtomicOutput(std::string target);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::string& target() const noexcept { return target_; }
  // Where to write: a hidden file in the target's folder (so the rename
  // stays on one file system).
  const std::string& temporary() const noexcept { return temporary_; }
  // Throws ToolError (exit 1) naming the target when the rename fails.
  void Commit();

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

// Canonical form of a path for comparing files (the path need not exist).
std::string CanonicalPath(const std::string& path);

}  // namespace fxhost
