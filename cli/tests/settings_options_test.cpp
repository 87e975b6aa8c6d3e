// The command line from the table of settings: each row's flags in the help
// of every command that takes it, and the options over a job's settings.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "core/messages.h"
#include "core/render_settings.h"
#include "core/settings_table.h"
#include "tests/support/temp_dir.h"

namespace {

// The program's stderr is merged into the text and its exit status is dropped, so a command that
// fails to run shows up only as flags that Lists cannot find.
std::string HelpOf(const std::string& command) {
  const std::string run = std::string("'") + FXHOST_EXE + "' " + command + " --help 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(run.c_str(), "r"), ::pclose);
  std::string text;
  std::array<char, 4096> buffer;
  // A failed popen leaves the pipe null, which ends the loop before the first read and gives an
  // empty string.
  for (size_t n; pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) {
    text.append(buffer.data(), n);
  }
  return text;
}

// "  -i,--input TEXT   Input image ...": the flags as the help's first column.
bool Lists(const std::string& help, const core::Setting& row, const std::string& text) {
  const std::string flags = row.flags == "plugin" ? "plugin TEXT"
                            : row.flagText        ? row.flags
                                                  : row.flags + " TEXT";
  // The newline and two spaces tie the match to the start of a help row, so a flag mentioned
  // inside another row's description does not count.
  const size_t at = help.find("\n  " + flags);
  // The search for the row's end starts at at + 1 because the match itself begins with a newline.
  // Text that is missing gives npos, which is never less than the end, so the result is false.
  return at != std::string::npos && help.find(text, at) < help.find('\n', at + 1);
}

TEST(SettingOptions, EveryFlagIsInTheHelpOfTheCommandsThatTakeIt) {
  const std::string render = HelpOf("render"), preview = HelpOf("preview");
  for (const core::Setting& row : core::SettingsTable()) {
    if (row.flags.empty()) continue;
    const bool inPreview = (row.fronts & core::kPreviewFront) != 0;
    // Comparing for equality checks both ways: a flag listed by a command that does not take it
    // fails as well.
    EXPECT_EQ(Lists(render, row, row.help), (row.fronts & core::kRenderFront) != 0) << row.flags;
    EXPECT_EQ(Lists(preview, row, row.previewHelp.empty() ? row.help : row.previewHelp), inPreview)
        << row.flags;
  }
}

class OptionsOverJob : public ::testing::Test {
 protected:
  std::string Job(const std::string& text) {
    std::string path = dir / "job.json";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a test reads it.
    std::ofstream(path) << text;
    return path;
  }
  fxtest::TempDir dir;
};

TEST_F(OptionsOverJob, OptionsReplaceTheJobsValuesAndMasks) {
  cli::RenderOptions options;
  options.job = Job(R"({"plugin": "orrelin", "input": "in.png", "output": "out.mkv",
                        "depth": 8, "codec": "ffv1", "masks": ["M 0 0 L 1 1"],
                        "params": {"Angle": 3}})");
  options.Set("depth", "16");
  options.Set("mask", "M 5 5 L 6 6");
  options.Set("set", "Angle=4");
  const core::RenderSettings s = cli::SettingsFromOptions(options, true);
  EXPECT_EQ(s.depth, render_host::Depth::k16);
  EXPECT_EQ(s.codec, "ffv1");
  EXPECT_EQ(s.input, dir / "in.png");
  // A mask option replaces the job's whole list, while a set option adds a track after the job's:
  // Angle 3 stays first and 4 comes last.
  EXPECT_EQ(s.masks, std::vector<std::string>{"M 5 5 L 6 6"});
  ASSERT_EQ(s.tracks.size(), 2u);  // the later replaces the job's when resolved
  EXPECT_EQ(s.tracks.back().track.keys.front().value, "4");

  // Set stands outside the try, so the bad number must be reported by SettingsFromOptions.
  options.Set("threads", "many");
  try {
    cli::SettingsFromOptions(options, true);
    FAIL() << "accepted";
  } catch (const core::ToolError& e) {
    EXPECT_EQ(std::string(e.what()), "--threads 'many': expected a whole number from 0 to 1024");
  }
}

// The job's module file is loaded only with --allow-job-modules; a plug-in
// named on the command line replaces it, so it is never loaded.
TEST_F(OptionsOverJob, AJobsModuleFileNeedsAllowing) {
  cli::RenderOptions options;
  options.job = Job(R"({"plugin": "./x.so", "input": "in.png", "output": "out.png"})");
  try {
    cli::SettingsFromOptions(options, true);
    FAIL() << "accepted";
  } catch (const core::ToolError& e) {
    EXPECT_EQ(e.exitCode(), core::kExitUsage);
    EXPECT_NE(std::string(e.what()).find("\"plugin\" './x.so' is a module file"), std::string::npos)
        << e.what();
  }
  options.allowJobModules = true;
  EXPECT_EQ(cli::SettingsFromOptions(options, true).plugin, dir / "x.so");
  // Withdrawing the permission shows that naming a plug-in is enough by itself to avoid the
  // refusal.
  options.allowJobModules = false;
  options.Set("plugin", "tessavane");
  EXPECT_EQ(cli::SettingsFromOptions(options, true).plugin, "tessavane");
}

}  // namespace
