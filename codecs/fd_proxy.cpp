// OpenImageIO's file access on a descriptor, with the first errno kept.
#include "codecs/fd_proxy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace codecs {

FdProxy::FdProxy(int fd, const std::string& name, Mode mode) : IOProxy(name, mode), fd_(fd) {}

void FdProxy::Fail(int err) const noexcept {
  int none = 0;
  failure_.compare_exchange_strong(none, err == 0 ? EIO : err);
}

size_t FdProxy::pread(void* buf, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, size - done,
                              offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n <= 0) break;  // an error, or the end of the file
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t FdProxy::pwrite(const void* buf, size_t size, int64_t offset) {
  // After a failure nothing more is written: the file is lost anyway.
  if (failure() != 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done,
                               offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t FdProxy::read(void* buf, size_t size) {
  const size_t n = pread(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t FdProxy::write(const void* buf, size_t size) {
  const size_t n = pwrite(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t FdProxy::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail(errno);
    return 0;
  }
  return static_cast<size_t>(st.st_size);
}

}  // namespace codecs
