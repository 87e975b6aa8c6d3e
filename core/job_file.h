// Job files: a render described as JSON, with keyframed parameter values.
// The format is described in docs/fxhost_formats.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keyframes.h"

namespace core {

// A job file's values by key, each where its row of the table of settings
// (settings_table.h) says; reading follows that table.
struct Job {
  std::string plugin, input, output;  // empty when the file has none
  std::optional<std::string> frames, fps, quality, resolution, pixelAspect, compression;
  std::optional<std::string> codec;                               // a movie output's encoder
  std::optional<std::string> audio, inputColorspace, inputRange;  // a movie's
  std::optional<int> depth, threads;
  // Mask arguments as for --mask; "@FILE" paths made absolute against the job
  // file's folder.
  std::vector<std::string> masks;
  // By parameter name. Values are text as for --set; layer file names
  // are left as written (only the parameter's type tells a file from a
  // choice): resolve them against `folder`.
  std::vector<ParamTrack> params;
  // The job file's folder, absolute.
  std::string folder;
};

// Throws ParseError naming the file and, for a value of a wrong type, its
// JSON pointer ("job.json: /params/Angle: expected a number, ...").
Job ReadJobFile(const std::string& path);
// `folder` is what relative mask files are resolved against.
Job ReadJobFromString(std::string_view text, const std::string& source, const std::string& folder);

}  // namespace core
