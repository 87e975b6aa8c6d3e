// The per-frame road every front-end takes: one instance reset to other
// settings, its warnings, masks named in the front-end's words, the path
// bound on values however they are set, and layer files at the frame.
#include "core/effect_run.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/plugin_search.h"

namespace {

using core::EffectRun;
using core::RenderSettings;
using core::RunWarning;

EffectRun OpenRun() { return EffectRun(core::OpenPlugin(FXHOST_TEST_MODULE), "Test"); }

std::shared_ptr<const render_host::World> Picture() {
  return std::make_shared<const render_host::World>(4, 4, render_host::Depth::k8);
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(EffectRun, ResetsOneInstanceToOtherSettings) {
  EffectRun run = OpenRun();
  RenderSettings s;
  s.masks = {"M 0 0 L 3 3"};
  core::SetParamAssignment(s, "Path=1");
  EXPECT_TRUE(run.Reset(s).empty());
  render_host::World out;
  EXPECT_EQ(run.Render(0, Picture(), &out), PF_Err_NONE);
  EXPECT_EQ(run.instance().masks().size(), 1u);

  // The masks of the last settings are gone: mask 1 is no more.
  RenderSettings none;
  EXPECT_TRUE(run.Reset(none).empty());
  EXPECT_TRUE(run.instance().masks().empty());
  EXPECT_EQ(run.Render(1, Picture(), &out), PF_Err_NONE);
  RenderSettings again;
  core::SetParamAssignment(again, "Path=1");
  EXPECT_NE(MessageOf([&] { run.Reset(again); }).find("no mask"), std::string::npos);
}

TEST(EffectRun, WarnsAsTheCommandLineDoes) {
  EffectRun run = OpenRun();
  RenderSettings s;
  s.masks = {"M 0 0 L 3 3"};
  core::SetParamAssignment(s, "Error Code=200000");
  core::SetParamAssignment(s, "Layer=lay_%04d.png");
  const std::vector<RunWarning> warnings = run.Reset(s);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].kind, RunWarning::Kind::kValueClamped);
  EXPECT_EQ(warnings[1].kind, RunWarning::Kind::kMasksUnused);
  EXPECT_EQ(warnings[1].text,
            "the masks change nothing: no path parameter uses them; choose one with --set "
            "\"Path=1\"");
  EXPECT_EQ(warnings[2].kind, RunWarning::Kind::kLayerPatternWithoutFrames);
  EXPECT_EQ(run.layerFiles(), std::vector<std::string>{"lay_%04d.png"});
}

// Masks are named as the front-end labels them, in their own errors and in
// the path bound's, which holds for a value set directly as for a track.
TEST(EffectRun, NamesMasksByTheirLabelsAndBoundsEveryPathValue) {
  EffectRun run = OpenRun();
  RenderSettings bad;
  bad.masks = {"M 0 0 C 1"};
  bad.maskLabels = {"masks[0]"};
  EXPECT_EQ(MessageOf([&] { run.Reset(bad); }).rfind("masks[0]: ", 0), 0u);
  bad.maskLabels.clear();
  EXPECT_EQ(MessageOf([&] { run.Reset(bad); }).rfind("--mask 'M 0 0 C 1': ", 0), 0u);

  RenderSettings s;
  s.masks = {"M 0 0 L 50000000000 0"};
  s.maskLabels = {"masks[0]"};
  run.Reset(s);
  run.SetValue(run.instance().Param("Path"), "1");
  render_host::World out;
  const std::string message = MessageOf([&] { run.Render(3, Picture(), &out); });
  EXPECT_EQ(message.rfind("mask 1 (masks[0]) is 5e+10 pixels long at frame 3", 0), 0u) << message;
}

TEST(EffectRun, LooksLayersUpAtTheFrame) {
  EffectRun run = OpenRun();
  RenderSettings s;
  s.frames = core::FrameRange{1, 9};
  core::SetParamAssignment(s, "Layer=lay_%04d.png");
  core::SetParamAssignment(s, "Source=Layer");
  EXPECT_TRUE(run.Reset(s).empty());
  std::vector<std::pair<std::string, int64_t>> asked;
  run.SetLayerLookup([&](const std::string& path, int64_t frame) {
    asked.emplace_back(path, frame);
    return Picture();
  });
  render_host::World out;
  EXPECT_EQ(run.Render(7, Picture(), &out), PF_Err_NONE);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int64_t>>{{"lay_0007.png", 7}}));
  EXPECT_EQ(run.LayerFilesAt(7), std::vector<std::string>{"lay_0007.png"});
}

}  // namespace
