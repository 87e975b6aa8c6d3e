// Commands other than the render: parameters, version, About text, handles,
// the commands that change nothing, and frame setup's sizes.
#include <cstring>

#include "test_support.h"

namespace tessavane_test {
namespace {

TEST(TessavaneEntry, RegistersTheTenParametersInOrder) {
  render_host::EffectInstance effect(Tessavane());
  const auto& params = effect.params();
  struct Expected {
    const char* name;
    PF_ParamType type;
    int32_t flags;
  };
  const Expected expected[] = {
      {"Displacement Amount", PF_Param_FLOAT_SLIDER, 0},
      {"Map Layer", PF_Param_LAYER, 0},
      {"Angle", PF_Param_ANGLE, 0},
      {"Offset", PF_Param_POINT, 0},
      {"Map Behaviour", PF_Param_POPUP, 0},
      {"Enhancing", PF_Param_GROUP_START, PF_ParamFlag_START_COLLAPSED},
      {"Antialiasing", PF_Param_CHECKBOX, 0},
      {"Smooth Map Layer", PF_Param_POPUP, 0},
      {"", PF_Param_GROUP_END, 0},
  };
  // The host may or may not list the input layer as parameter 0.
  ASSERT_GE(params.size(), 9u);
  const size_t first = params.size() - 9;
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(expected[i].name);
    const render_host::ParamInfo& p = params[first + i];
    EXPECT_EQ(p.index, static_cast<int>(i + 1));
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.type, expected[i].type);
    EXPECT_EQ(p.id, static_cast<int32_t>(i + 1));
    EXPECT_EQ(p.flags, expected[i].flags);
  }
  // What the host accepts: the amount's range, the popups' choices by name.
  EXPECT_EQ(effect.SetFloat("Displacement Amount", 1e9).stored, 100000.0);
  EXPECT_EQ(effect.SetFloat("Displacement Amount", -1e9).stored, -100000.0);
  EXPECT_EQ(effect.Param("Map Behaviour").choices,
            (std::vector<std::string>{"Stretch", "Tile", "Center"}));
  EXPECT_EQ(effect.Param("Smooth Map Layer").choices,
            (std::vector<std::string>{"None", "3x3", "5x5", "7x7", "9x9"}));
  EXPECT_EQ(effect.outData().num_params, 10);
}

// Left alone, the parameters render as their documented defaults do when set
// by hand: amount 50, the layer itself as map, angle 0, the offset at the
// layer's centre, Stretch, no antialiasing, 3x3 smoothing.
TEST(TessavaneEntry, DefaultsRenderAsTheDocumentedValues) {
  const auto input = Numbered(24, 16, render_host::Depth::k8);
  auto render = [&](auto&& set) {
    render_host::EffectInstance effect(Tessavane());
    effect.SetInput(input);
    set(effect);
    render_host::World out;
    EXPECT_EQ(effect.Render(&out), PF_Err_NONE);
    return out;
  };
  const render_host::World byDefault = render([](render_host::EffectInstance&) {});
  const render_host::World byHand = render([](render_host::EffectInstance& e) {
    e.SetFloat("Displacement Amount", 50.0);
    e.SetLayerSelf("Map Layer");
    e.SetAngle("Angle", 0.0);
    e.SetPoint("Offset", 12.0, 8.0);
    e.SetPopup("Map Behaviour", "Stretch");
    e.SetCheckbox("Antialiasing", false);
    e.SetPopup("Smooth Map Layer", "3x3");
  });
  EXPECT_TRUE(byDefault == byHand);
  // The defaults displace: the comparison could fail.
  const render_host::World still =
      render([](render_host::EffectInstance& e) { e.SetFloat("Displacement Amount", 0.0); });
  EXPECT_FALSE(byDefault == still);
}

TEST(TessavaneEntry, GlobalSetupSetsVersionAndDeepColourFlag) {
  render_host::EffectInstance effect(Tessavane());
  EXPECT_EQ(effect.outData().my_version, 688129u);
  EXPECT_NE(effect.outData().out_flags & PF_OutFlag_DEEP_COLOR_AWARE, 0);
  EXPECT_NE(effect.outData().out_flags & PF_OutFlag_FLOAT_COLOR_AWARE, 0);
  ASSERT_NE(effect.outData().global_data, nullptr);
  EXPECT_EQ(*static_cast<unsigned char*>(*effect.outData().global_data), 1);
}

TEST(TessavaneEntry, AboutText) {
  render_host::EffectInstance effect(Tessavane());
  EXPECT_EQ(effect.About(),
            "Tessavane, v1.5\rQuabbet.\rCopyright 2026 The Quabbet developers.\r\r"
            "https://quabbet.example/tessavane");
}

TEST(TessavaneEntry, HandlesHandedBackInAreFreedFirst) {
  render_host::EffectInstance effect(Tessavane());
  render_host::World out(4, 3, render_host::Depth::k8);
  render_host::Accounting& acc = effect.accounting();

  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  const int64_t afterFirst = acc.outstanding().handles;
  acc.ResetCounts();
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  EXPECT_EQ(acc.Calls("host_dispose_handle"), 1u);
  EXPECT_EQ(acc.Calls("host_new_handle"), 1u);
  EXPECT_EQ(acc.outstanding().handles, afterFirst);
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
  EXPECT_EQ(acc.outstanding().handles, afterFirst - 1);
  EXPECT_EQ(effect.outData().frame_data, nullptr);

  acc.ResetCounts();
  ASSERT_EQ(effect.Command(PF_Cmd_GLOBAL_SETUP, nullptr), PF_Err_NONE);
  EXPECT_EQ(acc.Calls("host_dispose_handle"), 1u);
  EXPECT_EQ(acc.outstanding().handles, afterFirst - 1);
}

// The host keeps a large disposed block for the next frame of the instance
// it was disposed on, and only of that one: another instance neither takes
// it nor frees it when it ends.
TEST(TessavaneEntry, SpareFieldBlockBelongsToItsInstance) {
  render_host::EffectInstance effect(Tessavane());
  render_host::World out(512, 512, render_host::Depth::k8);  // a 4 MB field
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  void* const field = *effect.outData().frame_data;
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
  {
    render_host::EffectInstance other(Tessavane());
    ASSERT_EQ(other.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
    EXPECT_NE(*other.outData().frame_data, field);
    ASSERT_EQ(other.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
  }
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  EXPECT_EQ(*effect.outData().frame_data, field);
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
}

TEST(TessavaneEntry, OwnAllocatorServesWhereTheHostHasNoHandleCallbacks) {
  render_host::EffectInstance effect(Tessavane());
  effect.SetHostHandleCallbacks(false);
  effect.SetInput(Numbered(5, 4, render_host::Depth::k8));
  render_host::World out;
  effect.accounting().ResetCounts();
  EXPECT_EQ(effect.Render(&out), PF_Err_NONE);
  EXPECT_EQ(effect.accounting().Calls("host_new_handle"), 0u);
  EXPECT_EQ(effect.accounting().Calls("host_dispose_handle"), 0u);
  // The global handle came from the host: it goes back to the host.
  effect.SetHostHandleCallbacks(true);
}

TEST(TessavaneEntry, FrameSetupOutOfMemoryLeavesNoHandle) {
  render_host::EffectInstance effect(Tessavane());
  render_host::World out(4, 3, render_host::Depth::k8);
  effect.accounting().ResetCounts();
  effect.accounting().AddFault(render_host::Fault{"host_new_handle", 1, 1});
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(effect.outData().frame_data, nullptr);
}

// A size whose product overflows 32 bits is not wrapped into a small field:
// 2^20 x 2^20 is 0 in 32 bits, and the full request is more than the host
// gives. The host never sends such a size, so the command goes in directly.
TEST(TessavaneEntry, FrameSetupSizesTheFieldIn64Bits) {
  render_host::EffectInstance effect(Tessavane());
  struct Case {
    int32_t width, height;
  };
  for (const Case c : {Case{1 << 20, 1 << 20}, Case{-3, 5}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    PF_InData in = effect.inData();
    PF_OutData out = effect.outData();
    in.width = c.width;
    in.height = c.height;
    in.frame_data = nullptr;
    out.frame_data = nullptr;
    EXPECT_EQ(Tessavane()->entry()(PF_Cmd_FRAME_SETUP, &in, &out, nullptr, nullptr, nullptr),
              PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(out.frame_data, nullptr);
  }
}

class TessavaneInertCommand : public ::testing::TestWithParam<PF_Cmd> {};

TEST_P(TessavaneInertCommand, ChangesNothing) {
  render_host::EffectInstance effect(Tessavane());
  render_host::World out(4, 3, render_host::Depth::k8);
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  // Once more, so that the host has handed the frame handle back in.
  ASSERT_EQ(effect.Command(GetParam(), &out), PF_Err_NONE);
  PF_InData inBefore;
  PF_OutData outBefore;
  std::memcpy(&inBefore, &effect.inData(), sizeof inBefore);
  std::memcpy(&outBefore, &effect.outData(), sizeof outBefore);
  effect.accounting().ResetCounts();
  const uint64_t callsBefore = effect.accounting().TotalCalls();

  EXPECT_EQ(effect.Command(GetParam(), &out), PF_Err_NONE);

  EXPECT_EQ(std::memcmp(&inBefore, &effect.inData(), sizeof inBefore), 0);

  EXPECT_EQ(std::memcmp(&outBefore, &effect.outData(), sizeof outBefore), 0);
  EXPECT_EQ(effect.accounting().TotalCalls(), callsBefore);
  EXPECT_TRUE(AllTransparentBlack(out));
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
}

INSTANTIATE_TEST_SUITE_P(Commands, TessavaneInertCommand,
                         ::testing::Values(2, 5, 6, 7, 8, 9, 13, 14, 99, -1));

}  // namespace
}  // namespace tessavane_test
