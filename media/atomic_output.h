// An output file that appears complete or not at all: written to a temporary
// file beside the target and renamed into place on Commit(). Destroyed
// uncommitted (a failure, a cancelled render), it removes the temporary file
// and leaves whatever the target held before untouched.
//
// The temporary file is made under a name with a random part
// (".NAME.fxhost-HOSTTAG-PID-XXXXXXXX.part", NAME shortened to keep it within
// NAME_MAX) that no existing file or link may hold, so that nobody can point
// it elsewhere; it is locked (flock) while it is written, so that another
// run cleaning the folder tells a live writer from a dead one even when
// their process numbers come from different PID namespaces. A target
// that is a symbolic link is refused, not written through: in a shared
// folder a planted link would otherwise aim the write at any file. The
// finished file takes the old output's permission bits, is flushed to disk
// before the rename, and the folder after it.
#pragma once

#include <sys/types.h>

#include <string>

namespace media {

// Throws ToolError (exit 1) naming `target` and the reason when it cannot be
// an output: its folder is missing or is not a folder, its name is too long.
void CheckOutputFolder(const std::string& target);
// The same, and the target is not a symbolic link, a folder or another
// non-regular file.
void CheckOutputTarget(const std::string& target);

class AtomicOutput {
 public:
  // Checks the target, removes temporary files that dead fxhost processes of
  // this user left in its folder, and creates the temporary file.
  explicit AtomicOutput(std::string target);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::string& target() const noexcept { return target_; }
  const std::string& temporary() const noexcept { return temporary_; }
  // The temporary file, open for reading and writing.
  int fd() const noexcept { return fd_; }
  // Syncs and closes the file and renames it into place. Throws ToolError
  // (exit 1) naming the target and the system's reason.
  void Commit();

 private:
  int CreateLocked(const std::string& folder);
  int Keep(int fd);
  void Discard() noexcept;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int lock_ = -1;  // holds the temporary's lock until it is renamed or removed
  int slot_ = -1;  // in the interrupt handler's list
  bool committed_ = false;
};

// Eight hex digits that tell this machine from others sharing a folder.
std::string HostTag();
// The temporary file name for `name` with `random` as its random part, at
// most `nameMax` bytes (`name` is cut, never inside a UTF-8 character):
// `.NAME.fxhost-HOSTTAG-PID-RANDOM.part`.
std::string TemporaryName(const std::string& name, pid_t pid, const std::string& random,
                          size_t nameMax, const std::string& hostTag = HostTag());
// The process of this machine that made a temporary file of that form, or 0
// for any other name (another machine's temporaries among them).
pid_t TemporaryOwner(const std::string& fileName);

}  // namespace media
