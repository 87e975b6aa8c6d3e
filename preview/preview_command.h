// `fxhost preview`: serves a page on which an effect's settings are tuned
// by eye, until Ctrl-C.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"

namespace preview {

struct PreviewOptions {
  cli::RenderOptions settings;      // as for `render`; output, quiet and stats unused
  std::optional<std::string> bind;  // default 127.0.0.1
  int port = 0;                     // 0: a free port
  std::optional<std::string> save;  // a job file written on exit
};

int PreviewCommand(const PreviewOptions& options);

}  // namespace preview
