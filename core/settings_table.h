// The table of settings: every setting of a render declared once, with its
// name, its job file key and where a job's value is held, its command-line
// flags and help, the front-ends that take it, how its text lands in
// RenderSettings and how it is written back to a job. The command line's
// options, job reading and writing, the preview's job and Python's keywords
// all read this table, so a new setting is one row of it (settings_table.cpp).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/job_file.h"

namespace core {

struct RenderSettings;

// The front-ends that take a setting from their own input, as bits.
enum Front : unsigned {
  kRenderFront = 1,   // `fxhost render`'s options
  kPreviewFront = 2,  // `fxhost preview`'s options, its requests and its saved job
  kPythonFront = 4,   // keywords of the Python module's render
};

// Where a job file's value is held once read (job_file.h), by its type: a
// text, a text that may be written as a whole number, a whole number, the
// mask list or the parameter tracks. None: not a job key.
using JobField = std::variant<std::monostate, std::string Job::*, std::optional<std::string> Job::*,
                              std::optional<int> Job::*, std::vector<std::string> Job::*,
                              std::vector<ParamTrack> Job::*>;

// How a job's text is taken against the job file's folder.
enum class JobPath {
  kAsWritten,
  kFile,          // relative to the job file's folder
  kFileWithSlash  // a plug-in: a module file when it holds a '/', else a name
};

struct Setting {
  std::string name = {};    // SetSetting's key and the Python keyword: "pixel_aspect"
  std::string jobKey = {};  // empty: not in job files
  JobField jobField = {};
  bool jobNumber = false;  // the job may write the text as a whole number ("frames": 5)
  JobPath jobPath = JobPath::kAsWritten;
  // CLI11's names ("-i,--input"; "plugin" is the positional argument);
  // empty: not on the command line. Messages name the first ("-i").
  std::string flags = {};
  std::string help = {};
  std::string previewHelp = {};  // empty: as `help`
  unsigned fronts = 0;           // Front bits
  bool repeatable = false;       // each time given adds one (--mask, --set)
  // A flag without a value on the command line: giving it sets this text.
  const char* flagText = nullptr;
  // Takes the text as the command line does; throws UsageError naming
  // `source` ("--depth", "job file 'a.json': \"depth\"").
  void (*set)(RenderSettings& settings, const std::string& text,
              const std::string& source) = nullptr;
  // The value as a job file holds it; null leaves the key out (unset, or
  // the default).
  nlohmann::ordered_json (*write)(const RenderSettings& settings) = nullptr;
};

// The rows, in the order of the job file's keys and of the help.
const std::vector<Setting>& SettingsTable();
// By name, or by job key; null when there is none.
const Setting* FindSetting(std::string_view name);
const Setting* FindJobKey(std::string_view jobKey);
// How messages name a setting given on the command line: "-i", "--depth", "plugin".
std::string FlagName(const Setting& setting);
// The job file's keys, in order.
std::vector<std::string_view> JobKeys();

// The settings as a job file's keys, in the table's order, for the rows that
// one of `fronts` takes: files and the plug-in as held (absolute, or relative
// as given), masks as their arguments, parameter tracks with their values as
// text (a constant as the value, else [[frame, value], ...]). Read back by
// SettingsFromJobText against the same folder, it gives the same settings.
nlohmann::ordered_json JobOf(const RenderSettings& settings,
                             unsigned fronts = kRenderFront | kPreviewFront | kPythonFront);

}  // namespace core
