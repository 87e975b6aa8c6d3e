// stderr without libpng's own lines. glibc lets `stderr` be set like any
// variable; libpng prints through it.
#include "media/stderr_filter.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

namespace media {

namespace {

// libpng prints its message and its newline in two calls.
std::atomic<bool> gDropNewline{false};

ssize_t WriteFiltered(void*, const char* buf, size_t size) {
  const std::string_view text(buf, size);
  if (text.starts_with("libpng error: ") || text.starts_with("libpng warning: ")) {
    gDropNewline = !text.ends_with('\n');
    return static_cast<ssize_t>(size);
  }
  if (gDropNewline.exchange(false) && text == "\n") return static_cast<ssize_t>(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDERR_FILENO, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void FilterLibraryMessages() {
  cookie_io_functions_t functions{};
  functions.write = WriteFiltered;
  FILE* filtered = ::fopencookie(nullptr, "w", functions);
  if (!filtered) return;  // then the chatter stays, nothing worse
  std::setvbuf(filtered, nullptr, _IONBF, 0);
  stderr = filtered;
}

}  // namespace media
