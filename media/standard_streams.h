// Standard input and output as image files: `-i -` and `-o -`. The picture
// passes through an anonymous in-memory file, so that readers and writers
// that seek (TIFF, OpenEXR) work on pipes too.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_names.h"

namespace media {

// First thing in main, before any file is opened: descriptors 0, 1 and 2
// that the caller closed (`2>&-`) get /dev/null, so that no file opened
// later takes their number (a temporary output on 2 would receive the
// progress text), and are remembered as closed. A pipe that closes under
// the standard streams (`2>&1 | head -1`) and a file size limit are errors
// of the writes they stop, never signals that end the run: SIGPIPE and
// SIGXFSZ are ignored from here on.
void SecureStandardStreams() noexcept;
// Whether descriptor `fd` (0, 1 or 2) was closed when the program started.
bool StandardStreamWasClosed(int fd) noexcept;

// The most standard input may bring: a picture of `maxPixels` pixels at 16
// bytes each (four 32-bit channels, uncompressed), and room for headers.
uint64_t StandardInputByteCap(uint64_t maxPixels) noexcept;

// Copies all of standard input into an in-memory file and returns a path
// that names it for readers (its format is found from its content). Throws
// ToolError (exit 1) when standard input is closed, a terminal, empty,
// unreadable, longer than StandardInputByteCap(MaxPixels()), a movie (whose
// frames and rate are read from files), or more than one PNG.
std::string StandardInputAsFile();

// An in-memory file to encode a picture into, then copied to standard
// output on Commit(): a failed render writes nothing there.
class StandardOutput {
 public:
  // Throws ToolError (exit 1) when standard output was closed.
  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  int fd() const noexcept { return fd_; }
  // Throws ToolError (exit 1) with the system's reason (a closed pipe).
  void Commit();

 private:
  int fd_ = -1;
};

}  // namespace media
