// The tool's commands, each returning the exit code. Arguments arrive
// parsed by main(); every failure is thrown (see messages.h).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace render_host {
struct ParamInfo;
}
namespace core {
struct RenderSettings;
}

namespace cli {

// "fxhost 1.0 (...)": the version and those of the file libraries it runs with.
std::string VersionText();

int ListCommand();
// What `params --json` prints, and `list`'s line for one module: the first
// line of its About text, or why it cannot be used.
std::string ParamsJson(const std::string& plugin);
std::string AboutFirstLine(const std::string& modulePath);
int AboutCommand(const std::string& plugin);
int ParamsCommand(const std::string& plugin, bool json);
// The names that take a value, one a line: what shell completion offers.
int ParamNamesCommand(const std::string& plugin);
int MaskMeasureCommand(const std::string& maskText, const std::string& fps, double frame);

// The parameters as `params --json` lists them (all but the input layer):
// index, name, type, id, settable, the unit where one applies (sliders' by
// `plugin`'s name) and the type's default and ranges.
nlohmann::ordered_json ParamsJson(const std::vector<render_host::ParamInfo>& params,
                                  const std::string& plugin = "");

// Options of `render` as given; unset ones come from --job or defaults.
struct RenderOptions {
  std::optional<std::string> plugin, input, output, job;
  std::vector<std::string> sets;   // NAME=VALUE
  std::vector<std::string> masks;  // mask arguments
  std::optional<std::string> depth, quality, resolution, pixelAspect, threads, frames, fps;
  std::optional<std::string> compression, writers;
  std::optional<std::string> codec;   // a movie output's encoder
  std::optional<std::string> format;  // standard output's format
  std::optional<std::string> maxPixels;
  bool quiet = false;
  bool stats = false;  // per-frame read, render and write times
  // A job file may name a module file (native code it brings along) only
  // with --allow-job-modules; otherwise plug-ins by name only.
  bool allowJobModules = false;
};
int RenderCommand(const RenderOptions& options);

// The command line's options over the job file's settings (a module path in
// the job refused without --allow-job-modules), masks and --set values last;
// throws UsageError when the plug-in, the input or (with `needsOutput`) the
// output is missing. `render` and `preview` take their settings this way.
core::RenderSettings SettingsFromOptions(const RenderOptions& options, bool needsOutput);

}  // namespace cli
