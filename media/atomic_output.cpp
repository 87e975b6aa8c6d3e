#include "media/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "core/messages.h"
#include "media/signals.h"

namespace media {

using core::Failure;
using core::Quoted;

namespace fs = std::filesystem;

namespace {

constexpr const char* kMark = ".fxhost-";
constexpr const char* kSuffix = ".part";
constexpr size_t kRandomChars = 8;

std::string Reason(int err) { return std::strerror(err); }

std::string FolderOf(const std::string& target) {
  const std::string folder = fs::path(target).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string RandomPart() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string text;
  for (size_t i = 0; i < kRandomChars; ++i) text += kChars[device() % (sizeof kChars - 1)];
  return text;
}

// Whether a writer holds the temporary file `name` in `dfd`: every writer
// locks its file from before its name appears until it is renamed or
// removed. A process number alone proves nothing in a folder shared with
// another PID namespace (containers on one volume and host name), where a
// live writer's number may be free here.
bool HeldByAWriter(int dfd, const char* name) {
  const int fd = ::openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;  // not ours to judge
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Removes, once per folder and run, the temporary files of fxhost processes
// of this user that no longer run (killed before they could clean up): their
// process is gone and no writer holds their lock. Older versions took no
// lock; the process check still keeps their running writers' files.
void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(folder).second) return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    struct stat st {};
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (HeldByAWriter(dfd, entry->d_name)) continue;
    ::unlinkat(dfd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

std::string HostTag() {
  // A hash, not the name itself: host names may be long and hold any byte.
  static const std::string kTag = [] {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* c = host; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return std::string(text);
  }();
  return kTag;
}

std::string TemporaryName(const std::string& name, pid_t pid, const std::string& random,
                          size_t nameMax, const std::string& hostTag) {
  const std::string tail = kMark + hostTag + "-" + std::to_string(pid) + "-" + random + kSuffix;
  size_t keep = name.size();
  if (1 + keep + tail.size() > nameMax) {
    keep = nameMax > 1 + tail.size() ? nameMax - 1 - tail.size() : 0;
    // Not inside a UTF-8 character: back off its continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + name.substr(0, keep) + tail;
}

pid_t TemporaryOwner(const std::string& fileName) {
  const size_t suffix = std::strlen(kSuffix), mark = std::strlen(kMark);
  if (fileName.size() < 1 + mark + 9 + 2 + kRandomChars + suffix || fileName[0] != '.') return 0;
  if (fileName.compare(fileName.size() - suffix, suffix, kSuffix) != 0) return 0;
  const size_t dash = fileName.size() - suffix - kRandomChars - 1;
  if (fileName[dash] != '-') return 0;
  for (size_t i = dash + 1; i < dash + 1 + kRandomChars; ++i) {
    if (!std::isalnum(static_cast<unsigned char>(fileName[i]))) return 0;
  }
  size_t digits = dash;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(fileName[digits - 1]))) --digits;
  // A process number means something only on the machine that made the
  // file: on shared storage another machine's temporaries are never ours.
  const std::string host = HostTag() + "-";
  if (digits == dash || dash - digits > 9 || digits < mark + host.size() ||
      fileName.compare(digits - host.size(), host.size(), host) != 0 ||
      fileName.compare(digits - host.size() - mark, mark, kMark) != 0) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(fileName.substr(digits, dash - digits)));
}

void CheckOutputFolder(const std::string& target) {
  const std::string named = "output " + Quoted(target);
  const std::string folder = FolderOf(target);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      throw Failure(named + ": the folder " + Quoted(folder) + " does not exist");
    }
    throw Failure(named + ": the folder " + Quoted(folder) + ": " + Reason(err));
  }
  if (!S_ISDIR(st.st_mode)) {
    throw Failure(named + ": " + Quoted(folder) + " is not a folder (" + Reason(ENOTDIR) + ")");
  }
  if (fs::path(target).filename().string().size() > NAME_MAX) {
    throw Failure(named + ": " + Reason(ENAMETOOLONG) + " (a file name has at most " +
                  std::to_string(NAME_MAX) + " bytes)");
  }
}

void CheckOutputTarget(const std::string& target) {
  CheckOutputFolder(target);
  const std::string named = "output " + Quoted(target);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return;
    throw Failure(named + ": " + Reason(err));
  }
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const std::string to = fs::read_symlink(target, ec).string();
    throw Failure(named + " is a symbolic link" + (to.empty() ? "" : " to " + Quoted(to)) +
                  "; outputs are not written through links: give the file itself");
  }
  if (S_ISDIR(st.st_mode)) throw Failure(named + " is a folder");
  if (!S_ISREG(st.st_mode)) throw Failure(named + " is not a regular file");
}

AtomicOutput::AtomicOutput(std::string target) : target_(std::move(target)) {
  CheckOutputTarget(target_);
  const std::string folder = FolderOf(target_);
  RemoveStaleTemporaries(folder);
  const fs::path path(target_);
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = (path.parent_path() /
                  TemporaryName(path.filename().string(), ::getpid(), RandomPart(), NAME_MAX))
                     .string();
    const int err = CreateLocked(folder);
    if (err == EEXIST && attempt < 100) continue;
    if (err != 0) {
      throw Failure("output " + Quoted(target_) + ": cannot create a file in " + Quoted(folder) +
                    ": " + Reason(err));
    }
  }
  slot_ = RegisterTemporary(temporary_.c_str());
  // The old output's permission bits carry over; a new one has the umask's.
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd_, old.st_mode & 0777);
}

// The temporary file, locked before its name appears where it can be seen
// (an unnamed file linked in once locked), so that no cleaner ever finds it
// unlocked while it is written; where the file system has no unnamed files,
// created and locked at once. The lock lives on in lock_ until the file is
// renamed or removed. Returns 0 or the errno of the failure.
int AtomicOutput::CreateLocked(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::flock(fd, LOCK_EX) == 0 &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return Keep(fd);
    }
    const int err = errno;
    ::close(fd);
    if (err == EEXIST) return err;
    // No /proc, or linking refused: make it the other way.
  }
  fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::flock(fd, LOCK_EX);  // a file system without locks still gets its file
  return Keep(fd);
}

int AtomicOutput::Keep(int fd) {
  lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lock_ < 0) {
    const int err = errno;
    ::unlink(temporary_.c_str());
    ::close(fd);
    return err;
  }
  fd_ = fd;
  return 0;
}

AtomicOutput::~AtomicOutput() {
  if (!committed_) Discard();
}

void AtomicOutput::Discard() noexcept {
  ::unlink(temporary_.c_str());
  for (int* fd : {&fd_, &lock_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  UnregisterTemporary(slot_);
  slot_ = -1;
}

void AtomicOutput::Commit() {
  const std::string named = "output " + Quoted(target_);
  if (::fsync(fd_) != 0) throw Failure(named + ": writing failed: " + Reason(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw Failure(named + ": writing failed: " + Reason(errno));
  // A link planted while the frame rendered is refused as one found before.
  CheckOutputTarget(target_);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Failure(named + ": cannot move the finished file into place: " + Reason(errno));
  }
  committed_ = true;
  ::close(lock_);
  lock_ = -1;
  UnregisterTemporary(slot_);
  slot_ = -1;
  const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const int synced = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    // Some file systems cannot sync a folder; the file itself is in place.
    if (synced != 0 && err != EINVAL && err != EROFS) {
      throw Failure(named + ": written, but its folder could not be synced: " + Reason(err));
    }
  }
}

}  // namespace media
