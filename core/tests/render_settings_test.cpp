// Render settings: job files' relative paths, values refused with their
// source, parameter tracks resolved against an instance.
#include "core/render_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/messages.h"
#include "core/plugin_search.h"

namespace {

using core::RenderSettings;

// Files are resolved against the job's folder; plug-in names, absolute
// paths, and choices of popups (which only the parameter's type tells from
// a file) are not.
TEST(RenderSettings, JobFilesAreRelativeToTheJobFolder) {
  const RenderSettings s = core::SettingsFromJobText(R"({
      "plugin": "fxtest_module", "input": "in/%04d.png", "output": "/abs/out_%d.png",
      "frames": "1-3", "fps": "30000/1001", "pixel_aspect": "2/1", "masks": ["@m.svg", "M 0 0 L 1 1"],
      "params": {"Layer": [[1, "lay.png"], [3, "self"]], "Source": "Layer"}})",
                                                     "job", "/jobs");
  EXPECT_EQ(s.plugin, "fxtest_module");
  EXPECT_EQ(s.input, "/jobs/in/%04d.png");
  EXPECT_EQ(s.output, "/abs/out_%d.png");
  EXPECT_EQ(s.masks, (std::vector<std::string>{"@/jobs/m.svg", "M 0 0 L 1 1"}));
  EXPECT_EQ(s.fpsNum, 30000u);
  EXPECT_EQ(s.pixelAspect.num, 2);
  EXPECT_EQ(core::FrameList(s), (std::vector<int64_t>{1, 2, 3}));

  auto instance = core::OpenPlugin(FXHOST_TEST_MODULE);
  RenderSettings withSet = s;
  const core::FrameParams params(*instance, withSet.tracks);
  EXPECT_EQ(params.LayerFilesAt(1), (std::vector<std::string>{"/jobs/lay.png"}));
  EXPECT_TRUE(params.LayerFilesAt(3).empty());
  EXPECT_EQ(params.Check(*instance), (std::vector<std::string>{"/jobs/lay.png"}));

  // A later value of the same parameter replaces the job's track.
  core::SetParamAssignment(withSet, "Layer=other.png");
  const core::FrameParams replaced(*instance, withSet.tracks);
  EXPECT_EQ(replaced.LayerFilesAt(1), (std::vector<std::string>{"other.png"}));
}

struct BadSetting {
  const char* key;
  const char* text;
  const char* message;
};

class BadSettings : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettings, AreRefusedNamingTheSource) {
  RenderSettings s;
  try {
    core::SetSetting(s, GetParam().key, GetParam().text, "--opt");
    FAIL() << "accepted";
  } catch (const core::ToolError& e) {
    EXPECT_EQ(e.exitCode(), core::kExitUsage);
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettings,
    ::testing::Values(
        BadSetting{"depth", "12", "--opt '12': the depth is 8, 16 or 32 (float)"},
        BadSetting{"threads", "-1", "--opt '-1': expected a whole number from 0 to 1024"},
        BadSetting{"threads", "2x", "--opt '2x': expected a whole number from 0 to 1024"},
        BadSetting{"resolution", "tenth",
                   "--opt 'tenth': the resolution is full, half, third or quarter"},
        BadSetting{"speed", "1", "--opt: no such setting 'speed'"}));

TEST(RenderSettings, FrameListRefusesWhatCannotBeWritten) {
  RenderSettings s;
  s.input = "in.png";
  s.output = "out_%04d.png";
  EXPECT_THROW(core::FrameList(s), core::ToolError);  // a pattern without frames
  s.output = "out.png";
  core::SetSetting(s, "frames", "1-2", "--frames");
  EXPECT_THROW(core::FrameList(s), core::ToolError);  // two frames, one file
}

// Without --frames, an input pattern's frames are the files on disk that
// the pattern makes, from the lowest to the highest, none missing.
TEST(RenderSettings, FrameListFindsAnInputPatternsFramesOnDisk) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(FX_TEST_TMP_DIR) / "frames_on_disk";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name :
       {"f_0002.png", "f_0003.png", "f_0004.png", "f_02.png", "f_0005.jpg", "f_00x6.png", "n_1.png",
        "n_2.png", "n_03.png", "g_0001.png", "g_0003.png", "100%_07.png"}) {
    std::ofstream(dir / name) << "x";
  }
  const struct {
    const char* input;
    std::vector<int64_t> frames;  // empty: refused with `says`
    const char* says;
  } cases[] = {
      {"f_%04d.png", {2, 3, 4}, ""},
      {"n_%d.png", {1, 2}, ""},  // n_03.png is not what %d makes of 3
      {"100%%_%02d.png", {7}, ""},
      {"g_%04d.png", {}, "frames 1 to 3 are on disk, but '"},
      {"h_%04d.png", {}, "matches the pattern; give the frames with --frames A-B"},
  };
  for (const auto& c : cases) {
    RenderSettings s;
    s.input = (dir / c.input).string();
    s.output = "out_%04d.png";
    if (!c.frames.empty()) {
      EXPECT_EQ(core::FrameList(s), c.frames) << c.input;
      continue;
    }
    try {
      core::FrameList(s);
      ADD_FAILURE() << c.input << ": not refused";
    } catch (const core::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  RenderSettings s;
  s.input = (dir / "g_%04d.png").string();
  s.output = "out_%04d.png";
  try {
    core::FrameList(s);
  } catch (const core::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("g_0002.png' is missing"), std::string::npos) << e.what();
  }
  // --frames still chooses, files or not.
  core::SetSetting(s, "frames", "5-6", "--frames");
  EXPECT_EQ(core::FrameList(s), (std::vector<int64_t>{5, 6}));
  fs::remove_all(dir);
}

}  // namespace
