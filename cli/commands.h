// The tool's commands, each returning the exit code. Arguments arrive
// parsed by main(); every failure is thrown (see messages.h).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
int AboutCommand(const std::string& plugin);
int ParamsCommand(const std::string& plugin, bool json);
// The names that take a value, one a line: what shell completion offers.
int ParamNamesCommand(const std::string& plugin);
int MaskMeasureCommand(const std::string& maskText, const std::string& fps, double frame);

// Options of `render` (and `preview`) as given; unset ones come from --job
// or defaults.
struct RenderOptions {
  // The settings given, by their names in the table of settings
  // (core/settings_table.h), with their texts; a repeatable one ("mask",
  // "set") once each time it is given, in order.
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::string> job;
  std::optional<std::string> format;  // standard output's format
  std::optional<std::string> maxPixels;
  bool quiet = false;
  bool stats = false;  // per-frame read, render and write times
  // A job file may name a module file (native code it brings along) only
  // with --allow-job-modules; otherwise plug-ins by name only.
  bool allowJobModules = false;

  void Set(std::string name, std::string text) {
    settings.emplace_back(std::move(name), std::move(text));
  }
  // The text last given for `name`.
  std::optional<std::string> Given(std::string_view name) const {
    std::optional<std::string> text;
    for (const auto& [n, t] : settings) {
      if (n == name) text = t;
    }
    return text;
  }
};
int RenderCommand(const RenderOptions& options);

// The command line's options over the job file's settings (a module path in
// the job refused without --allow-job-modules), masks and --set values last;
// throws UsageError when the plug-in, the input or (with `needsOutput`) the
// output is missing. `render` and `preview` take their settings this way.
core::RenderSettings SettingsFromOptions(const RenderOptions& options, bool needsOutput);

}  // namespace cli
