// Standard input and output as image files: `-i -` and `-o -`. The picture
// passes through an anonymous in-memory file, so that readers and writers
// that seek (TIFF, OpenEXR) work on pipes too.
#pragma once

#include <string>

#include "core/file_names.h"

namespace media {

// Copies all of standard input into an in-memory file and returns a path
// that names it for readers (its format is found from its content). Throws
// ToolError (exit 1) when standard input is a terminal, empty or unreadable.
std::string StandardInputAsFile();

// An in-memory file to encode a picture into, then copied to standard
// output on Commit(): a failed render writes nothing there.
class StandardOutput {
 public:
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
