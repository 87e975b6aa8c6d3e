#include "media/standard_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/messages.h"
#include "core/pixel_bound.h"

namespace media {

using core::Failure;

namespace {

// Writes all of `size` bytes, through short writes and signals.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int MemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw Failure(std::string("cannot make an in-memory file: ") + std::strerror(errno));
  return fd;
}

bool gClosed[3] = {false, false, false};

// The container a movie's first bytes name, or null for anything else.
const char* MovieContainer(const unsigned char* b, size_t n) {
  if (n >= 4 && b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return "Matroska";
  if (n >= 12 && std::memcmp(b + 4, "ftyp", 4) == 0) {
    // ISO media files are movies, but for the still formats made the same way.
    static const char* const kStills[] = {"avif", "avis", "heic", "heix", "mif1", "msf1"};
    for (const char* brand : kStills) {
      if (std::memcmp(b + 8, brand, 4) == 0) return nullptr;
    }
    return "MP4/QuickTime";
  }
  if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0) {
    return "AVI";
  }
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) return "MPEG program stream";
  if (n >= 377 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47) return "MPEG transport stream";
  return nullptr;
}

// For a PNG, the bytes after its IEND chunk (a second picture piped after
// the first); 0 for other formats and for a PNG that ends early, which the
// reader itself reports.
size_t BytesAfterPng(const unsigned char* b, size_t n) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n < 8 || std::memcmp(b, kSignature, 8) != 0) return 0;
  for (size_t at = 8; n - at >= 12;) {
    const uint64_t length = (uint64_t{b[at]} << 24) | (uint64_t{b[at + 1]} << 16) |
                            (uint64_t{b[at + 2]} << 8) | b[at + 3];
    if (length > n - at - 12) return 0;
    const bool end = std::memcmp(b + at + 4, "IEND", 4) == 0;
    at += 12 + length;
    if (end) return n - at;
  }
  return 0;
}

// Refuses what standard input brought that no image reader should see: a
// movie (read from files only), or more than one PNG.
void CheckOnePicture(int fd, uint64_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return;  // the reader says what it finds
  const auto* bytes = static_cast<const unsigned char*>(data);
  const char* movie = MovieContainer(bytes, size);
  const size_t after = movie ? 0 : BytesAfterPng(bytes, size);
  ::munmap(data, size);
  if (movie != nullptr) {
    throw Failure(std::string("input '-' (standard input) holds a movie (") + movie +
                  "): movies are read from files, with their frames and rate; give its path "
                  "with -i");
  }
  if (after > 0) {
    throw Failure("input '-' (standard input) holds more after its picture (" +
                  std::to_string(after) +
                  " bytes after the PNG's end): it carries one picture; render a sequence "
                  "from files with a frame pattern");
  }
}

}  // namespace

void SecureStandardStreams() noexcept {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as every lower one is open.
    const int null = ::open("/dev/null", O_RDWR);
    gClosed[fd] = true;
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool StandardStreamWasClosed(int fd) noexcept { return fd >= 0 && fd < 3 && gClosed[fd]; }

uint64_t StandardInputByteCap(uint64_t maxPixels) noexcept {
  constexpr uint64_t kHeaders = uint64_t{16} << 20;
  return maxPixels > (UINT64_MAX - kHeaders) / 16 ? UINT64_MAX : maxPixels * 16 + kHeaders;
}

std::string StandardInputAsFile() {
  if (StandardStreamWasClosed(STDIN_FILENO)) {
    throw Failure(
        "input '-' (standard input) is closed: pipe a picture in, e.g. "
        "`fxhost render ... -i - < in.png`");
  }
  if (::isatty(STDIN_FILENO)) {
    throw Failure(
        "input '-' (standard input) is a terminal: pipe a picture in, e.g. "
        "`fxhost render ... -i - < in.png`");
  }
  // Kept open for the rest of the run: the path names it.
  const int fd = MemoryFile("fxhost-standard-input");
  char buffer[1 << 16];
  uint64_t total = 0;
  const uint64_t cap = StandardInputByteCap(core::MaxPixels());
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw Failure(std::string("input '-' (standard input): cannot be read: ") +
                    std::strerror(errno));
    }
    if (n == 0) break;
    if (!WriteAll(fd, buffer, static_cast<size_t>(n))) {
      throw Failure(std::string("input '-' (standard input): cannot be held: ") +
                    std::strerror(errno));
    }
    total += static_cast<uint64_t>(n);
    if (total > cap) {
      throw Failure("input '-' (standard input): more than " + std::to_string(cap) +
                    " bytes came, more than a picture of --max-pixels " +
                    std::to_string(core::MaxPixels()) +
                    " pixels takes at 16 bytes a pixel; give a file, or raise --max-pixels");
    }
  }
  if (total == 0) throw Failure("input '-' (standard input) is empty: no picture came");
  CheckOnePicture(fd, total);
  return "/proc/self/fd/" + std::to_string(fd);
}

StandardOutput::StandardOutput() {
  if (StandardStreamWasClosed(STDOUT_FILENO)) {
    throw Failure(
        "output '-' (standard output) is closed: nothing can be written there; "
        "give a file, or redirect the output (`-o - > out.png`)");
  }
  fd_ = MemoryFile("fxhost-standard-output");
}

StandardOutput::~StandardOutput() { ::close(fd_); }

void StandardOutput::Commit() {
  // A reader that went away is an error of ours to report, not a signal
  // that ends the program unannounced.
  std::signal(SIGPIPE, SIG_IGN);
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  bool ok = size >= 0;
  if (ok && size > 0) {
    void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd_, 0);
    ok = data != MAP_FAILED;
    if (ok) {
      ok = WriteAll(STDOUT_FILENO, static_cast<const char*>(data), static_cast<size_t>(size));
      const int saved = errno;
      ::munmap(data, static_cast<size_t>(size));
      errno = saved;
    }
  }
  if (!ok) {
    throw Failure(std::string("output '-' (standard output): cannot be written: ") +
                  std::strerror(errno));
  }
}

}  // namespace media
