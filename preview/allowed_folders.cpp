// Folders the preview may read from.
#include "preview/allowed_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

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

OpenedFile::OpenedFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {
  if (::fstat(fd, &status_) != 0) status_ = {};
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), status_(other.status_) {
  other.fd_ = -1;
}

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

bool AllowedFolders::Inside(const fs::path& real) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const fs::path& folder) { return IsInside(real, folder); });
}

bool AllowedFolders::Allows(const fs::path& path) const {
  const fs::path real = RealPath(path);
  return !real.empty() && Inside(real);
}

OpenedFile AllowedFolders::Open(const fs::path& path, const std::string& role) const {
  const std::string named = role + " " + core::Quoted(path.string());
  const std::string outside = named + ": outside the folders this preview reads";
  // Non-blocking, so that a pipe put in the file's place is not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int saved = errno;
    if (saved == ELOOP) {
      throw OutsideFolders(named +
                           ": a symbolic link, which the preview does not follow, as it "
                           "could lead outside the folders this preview reads");
    }
    if (!Allows(path)) throw OutsideFolders(outside);
    throw core::Failure(named + ": " +
                        (saved == ENOENT ? std::string("no such file")
                                         : std::string("cannot be read: ") + std::strerror(saved)));
  }
  OpenedFile file(fd);  // closes it on the way out
  // The opened file's own path, as the kernel knows it: a folder on the way
  // that was swapped for a link shows here.
  char real[PATH_MAX + 1];
  const ssize_t n = ::readlink(file.path().c_str(), real, PATH_MAX);
  if (n <= 0 || !Inside(fs::path(std::string(real, static_cast<size_t>(n))))) {
    throw OutsideFolders(outside);
  }
  if (!S_ISREG(file.status().st_mode)) throw core::Failure(named + ": not a regular file");
  // Reading blocks again from here on: a regular file does not wait.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

}  // namespace preview
