// The render command: the copy cases, failures and their clean-up, the depth
// of the suites and samplers, and the refusal of a field that does not cover
// the output world.
#include "test_support.h"

namespace tessavane_test {
namespace {

// Any value but 16 gives the 8-bit depth, so a case row with a mistyped depth would quietly run at
// 8 bits.
render_host::Depth DepthOf(int bits) {
  return bits == 16 ? render_host::Depth::k16 : render_host::Depth::k8;
}

// ---- Copies ------------------------------------------------------------------

struct CopyCase {
  const char* name;
  double amount;
  // The map layer is set first and then replaced by none. These rows use an amount of 50, so the
  // missing map alone must cause the copy.
  bool mapNone;
  int bits;
};

class TessavaneCopy : public ::testing::TestWithParam<CopyCase> {};

// Each case has nothing to displace by, either a zero amount or no map, and must end in exactly
// one host copy. Both iterate counts are checked, so a pass started at the wrong depth would fail
// the test too.
TEST_P(TessavaneCopy, OutputIsTheInputAndNoPassRuns) {
  const CopyCase& c = GetParam();
  render_host::EffectInstance effect(Tessavane());
  auto input = Numbered(6, 5, DepthOf(c.bits));
  effect.SetInput(input);
  effect.SetLayer("Map Layer", Numbered(6, 5, DepthOf(c.bits)));
  effect.SetFloat("Displacement Amount", c.amount);
  if (c.mapNone) effect.SetLayerNone("Map Layer");
  // Calls made while the instance was created and its parameters set are dropped here, so the
  // exact counts below belong to the render alone.
  effect.accounting().ResetCounts();
  render_host::World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  EXPECT_TRUE(out == *input);
  EXPECT_EQ(effect.accounting().Calls("copy_hq"), 1u);
  EXPECT_EQ(effect.accounting().Calls("iterate8"), 0u);
  EXPECT_EQ(effect.accounting().Calls("iterate16"), 0u);
  // The map parameter is checked in once even where the layer is none, so the check-in does not
  // depend on having a map.
  EXPECT_EQ(effect.accounting().Calls("checkin_param"), 1u);
  EXPECT_EQ(effect.accounting().outstanding().suites, 0);
}

// Minus zero compares equal to zero as a floating-point value, so it has to take the copy as well.
// A test on the bits or the sign would send it into the passes.
INSTANTIATE_TEST_SUITE_P(Cases, TessavaneCopy,
                         ::testing::Values(CopyCase{"AmountZero8", 0.0, false, 8},
                                           CopyCase{"AmountMinusZero8", -0.0, false, 8},
                                           CopyCase{"MapNone8", 50.0, true, 8},
                                           CopyCase{"AmountZero16", 0.0, false, 16},
                                           CopyCase{"MapNone16", 50.0, true, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Failures ----------------------------------------------------------------

struct FailureCase {
  const char* name;
  double amount;
  int bits;
  const char* faultService;  // or null
  // Counts from 1. It is 0 and unused in the rows that withhold a suite instead.
  uint64_t nth;
  const char* withheldSuite;  // or null
  PF_Err expected;
  // Counts calls made, the failing one included: a fault in the first iterate call gives 1, one in
  // the second gives 2. The copies below count the same way, so CopyFails expects 1.
  uint64_t iterateCalls;  // of the render's depth
  uint64_t copies;
};

class TessavaneFailure : public ::testing::TestWithParam<FailureCase> {};

// Each row sets up one failure, either a host call that returns an error or a suite that cannot be
// acquired. The render must report that error unchanged, go no further than the row's counts say,
// and leave no checkout, suite or handle behind.
TEST_P(TessavaneFailure, FirstErrorWinsAndEverythingIsReturned) {
  const FailureCase& c = GetParam();
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(Numbered(5, 4, DepthOf(c.bits)));
  effect.SetLayer("Map Layer", Numbered(5, 4, DepthOf(c.bits)));
  effect.SetFloat("Displacement Amount", c.amount);
  // With one thread the sampler calls come in a fixed order, so the nth call is the same one in
  // every run.
  effect.SetThreads(1);
  // 77 differs from the 516 of a missing suite, so the result shows which failure was passed on.
  if (c.faultService) effect.accounting().AddFault(render_host::Fault{c.faultService, c.nth, 77});
  if (c.withheldSuite) effect.accounting().WithholdSuite(c.withheldSuite);
  // The instance already holds its global handle at this point, so the count afterwards is
  // compared with this baseline and not with zero.
  const int64_t handlesBefore = effect.accounting().outstanding().handles;
  effect.accounting().ResetCounts();

  render_host::World out;
  EXPECT_EQ(effect.Render(&out), c.expected);

  render_host::Accounting& acc = effect.accounting();
  EXPECT_EQ(acc.Calls(c.bits == 16 ? "iterate16" : "iterate8"), c.iterateCalls);
  EXPECT_EQ(acc.Calls(c.bits == 16 ? "iterate8" : "iterate16"), 0u);
  EXPECT_EQ(acc.Calls("copy_hq"), c.copies);
  // This holds for every row, even those where the checkout itself failed: a checkout is paired
  // with one check-in whatever it returned.
  EXPECT_EQ(acc.Calls("checkin_param"), 1u);
  EXPECT_EQ(acc.outstanding().paramCheckouts, 0);
  EXPECT_EQ(acc.outstanding().suites, 0);
  EXPECT_EQ(acc.outstanding().handles, handlesBefore);
  // Pass 1 writes no output pixel: a failure there leaves the output cleared.
  if (c.iterateCalls < 2) {
    // Rows that start no pass come here too, the failed copy among them. Only Pass2Iterate skips
    // this check.
    EXPECT_TRUE(AllTransparentBlack(out));
  }
}

// The amount chooses the path: 0.0 leads to the copy, which needs the world transform suite, and
// 50.0 to the passes, which need the iterate suite of the row's depth. 516 is
// PF_Err_BAD_CALLBACK_PARAM. Pass1Sampler16 fails at the fifth sample, so that an error after some
// good samples is covered as well as one at the very first.
INSTANTIATE_TEST_SUITE_P(
    Cases, TessavaneFailure,
    ::testing::Values(
        // A failed checkout: no copy and no pass, its code, still checked in.
        FailureCase{"CheckoutCopyCase", 0.0, 8, "checkout_param", 1, nullptr, 77, 0, 0},
        FailureCase{"CheckoutRenderCase", 50.0, 8, "checkout_param", 1, nullptr, 77, 0, 0},
        FailureCase{"CopyFails", 0.0, 8, "copy_hq", 1, nullptr, 77, 0, 1},
        FailureCase{"MissingIterate8", 50.0, 8, nullptr, 0, kPFIterate8Suite, 516, 0, 0},
        FailureCase{"MissingIterate16", 50.0, 16, nullptr, 0, kPFIterate16Suite, 516, 0, 0},
        FailureCase{"MissingWorldTransform", 0.0, 8, nullptr, 0, kPFWorldTransformSuite, 516, 0, 0},
        // Pass 1 fails: pass 2 does not run.
        FailureCase{"Pass1Iterate", 50.0, 8, "iterate8", 1, nullptr, 77, 1, 0},
        FailureCase{"Pass1Sampler", 50.0, 8, "subpixel_sample", 1, nullptr, 77, 1, 0},
        FailureCase{"Pass1Sampler16", 50.0, 16, "subpixel_sample16", 5, nullptr, 77, 1, 0},
        FailureCase{"Pass2Iterate", 50.0, 8, "iterate8", 2, nullptr, 77, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The commands are sent one by one because the suite pointer has to be taken away after frame
// setup and put back before frame setdown.
TEST(TessavaneRender, NoSuiteHostEndsWith516AndChecksTheMapIn) {
  render_host::EffectInstance effect(Tessavane());
  render_host::World out(5, 4, render_host::Depth::k8);
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  SPBasicSuite* basic = effect.inData().pica_basicP;
  effect.inData().pica_basicP = nullptr;
  effect.accounting().ResetCounts();
  // EXPECT and not ASSERT: a mismatch must not leave the test before the next line restores the
  // pointer.
  EXPECT_EQ(effect.Command(PF_Cmd_RENDER, &out), PF_Err_BAD_CALLBACK_PARAM);
  effect.inData().pica_basicP = basic;
  EXPECT_EQ(effect.accounting().Calls("checkin_param"), 1u);
  EXPECT_EQ(effect.accounting().outstanding().paramCheckouts, 0);
  EXPECT_TRUE(AllTransparentBlack(out));
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
}

// The host reuses an output world of the right size: what it held before must
// not show through a render that writes nothing.
TEST(TessavaneRender, AReusedOutputWorldIsClearedBeforeTheRender) {
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(Numbered(6, 5, render_host::Depth::k8));
  // The same size and depth as the render's output, so the host keeps this world instead of making
  // a new one.
  render_host::World out(6, 5, render_host::Depth::k8);
  out.Fill(P8(255, 1, 2, 3));
  // The failed checkout stops the plug-in before it writes a pixel, so a cleared output can only
  // come from the host.
  effect.accounting().AddFault(render_host::Fault{"checkout_param", 1, 77});
  EXPECT_EQ(effect.Render(&out), 77);
  EXPECT_EQ(out.width(), 6);
  EXPECT_EQ(out.height(), 5);
  EXPECT_TRUE(AllTransparentBlack(out));

  // A world of another size is made anew at the render's size.
  render_host::World other(2, 2, render_host::Depth::k16);
  other.Fill16(P16(32768, 1, 2, 3));
  effect.accounting().ClearFaults();
  // The call number runs on from the first render, whose checkout was call 1. This render's
  // checkout is therefore call 2, and clearing the faults does not restart the count.
  effect.accounting().AddFault(render_host::Fault{"checkout_param", 2, 77});
  EXPECT_EQ(effect.Render(&other), 77);
  EXPECT_EQ(other.width(), 6);
  EXPECT_EQ(other.height(), 5);
  // The world came in with 16 bits; its new depth follows the 8-bit input.
  EXPECT_EQ(other.depth(), render_host::Depth::k8);
  EXPECT_TRUE(AllTransparentBlack(other));
}

// ---- Depths ------------------------------------------------------------------

TEST(TessavaneRender, SixteenBitWorldsUseTheSixteenBitSuiteAndSampler) {
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(Numbered(6, 5, render_host::Depth::k16));
  effect.SetLayer("Map Layer", Numbered(6, 5, render_host::Depth::k16));
  effect.SetCheckbox("Antialiasing", true);
  effect.accounting().ResetCounts();
  render_host::World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  EXPECT_EQ(out.depth(), render_host::Depth::k16);
  render_host::Accounting& acc = effect.accounting();
  // One call for each pass, both at the depth of the worlds.
  EXPECT_EQ(acc.Calls("iterate16"), 2u);
  EXPECT_EQ(acc.Calls("iterate8"), 0u);
  EXPECT_GT(acc.Calls("subpixel_sample16"), 0u);
  EXPECT_EQ(acc.Calls("subpixel_sample"), 0u);
}

// ---- The field must cover the output world -----------------------------------

TEST(TessavaneRender, RefusesAFieldSmallerThanTheOutputWorld) {
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(Numbered(6, 5, render_host::Depth::k8));
  // Frame setup for a 3 x 2 world, then a render into 6 x 5.
  render_host::World small(3, 2, render_host::Depth::k8);
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &small), PF_Err_NONE);
  // ASSERT, because the next line reads the header through this handle.
  ASSERT_NE(effect.outData().frame_data, nullptr);
  // 3 x 2 gives 6 elements, while the 6 x 5 world below needs 30. Running the passes would write
  // past the end of the field.
  EXPECT_EQ(tessavane::FieldHeader(effect.outData().frame_data)->count, 6u);
  effect.accounting().ResetCounts();

  render_host::World out(6, 5, render_host::Depth::k8);
  EXPECT_EQ(effect.Command(PF_Cmd_RENDER, &out), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_TRUE(AllTransparentBlack(out));
  EXPECT_EQ(effect.accounting().Calls("iterate8"), 0u);
  EXPECT_EQ(effect.accounting().Calls("subpixel_sample"), 0u);
  // The size is checked before the map is checked out, so a refusal has no checkout to give back.
  EXPECT_EQ(effect.accounting().Calls("checkout_param"), 0u);
  EXPECT_EQ(effect.accounting().outstanding().suites, 0);
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, nullptr), PF_Err_NONE);

  // A field of exactly the world's size renders.
  ASSERT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  // 30 elements for 30 pixels: the limit is inclusive, and a check that asked for more than the
  // pixel count would fail here.
  EXPECT_EQ(effect.Command(PF_Cmd_RENDER, &out), PF_Err_NONE);
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
}

TEST(TessavaneRender, RefusesARenderWithoutFrameData) {
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(Numbered(6, 5, render_host::Depth::k8));
  render_host::World out(6, 5, render_host::Depth::k8);
  effect.accounting().ResetCounts();
  // No frame setup: the host hands in no frame data.
  EXPECT_EQ(effect.Command(PF_Cmd_RENDER, &out), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_TRUE(AllTransparentBlack(out));
  EXPECT_EQ(effect.accounting().Calls("iterate8"), 0u);
  // The refusal does not fall back to copying the input either; the output stays cleared.
  EXPECT_EQ(effect.accounting().Calls("copy_hq"), 0u);
  EXPECT_EQ(effect.accounting().outstanding().paramCheckouts, 0);
}

}  // namespace
}  // namespace tessavane_test
