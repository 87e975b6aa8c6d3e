// Tessavane under a failing host: every call of a whole life failed in turn.
#include <gtest/gtest.h>

#include "sweep.h"

namespace {

using sweep::Expectation;
using sweep::FaultPoint;
using sweep::kFaultCode;
using sweep::Life;
using sweep::Output;

// The module loads on the first call and the static pointer keeps it loaded, so the scenarios
// built here all share one copy.
std::shared_ptr<render_host::Module> Tessavane() {
  static std::shared_ptr<render_host::Module> module = render_host::Module::Load(TESSAVANE_MODULE);
  return module;
}

// The failure rules of Tessavane, by command and failing service. Codes are
// passed on, but for allocations (4) and suites (516); the map's check-in
// result is not used; the vector pass writes no output pixel, and the
// displacement pass stops at the failing pixel, so that what it wrote before
// stays and nothing after it is written.
std::optional<Expectation> Rules(const FaultPoint& fp, const Life& clean) {
  // Rules change a copy of the clean expectation, so commands a rule leaves alone must still give
  // their clean results.
  Expectation e = sweep::AsClean(clean);
  const std::string& s = fp.service;
  // This has to come before the switch: a call that cannot be failed would otherwise reach the
  // final nullopt and count as uncovered.
  if (!sweep::Failable(s)) return e;
  switch (fp.cmd) {
    case sweep::kGlobalSetup:
      if (s == "host_new_handle") return sweep::GlobalSetupFails(e, PF_Err_OUT_OF_MEMORY);
      break;
    case sweep::kParamsSetup:
      if (s == "add_param") return sweep::ParamsSetupFails(e, kFaultCode);
      break;
    case sweep::kFrameSetup:
      if (s == "host_new_handle") return sweep::FrameSetupFails(e, PF_Err_OUT_OF_MEMORY);
      break;
    case sweep::kRender:
      // The rfind at position 0 is a prefix test that takes in the iterate service of each depth.
      // A failed iterate call leaves the output clear in either pass, since no displaced pixel has
      // been written by then.
      if (s == "checkout_param" || s.rfind("iterate", 0) == 0 || s == "copy_hq") {
        return sweep::RenderGives(e, kFaultCode, Output::kUntouched);
      }
      if (s == "AcquireSuite") {
        return sweep::RenderGives(e, PF_Err_BAD_CALLBACK_PARAM, Output::kUntouched);
      }
      if (s.rfind("subpixel_sample", 0) == 0) {
        if (fp.pass == 1) return sweep::RenderGives(e, kFaultCode, Output::kUntouched);
        // In the 6 by 5 render, a failing sample at pixel (2, 1) has index 1 * 6 + 2 = 8: pixels 0
        // to 7 must match the clean render and those from 9 on must still be clear.
        return sweep::RenderGives(e, kFaultCode, Output::kPrefix, fp.pixel);
      }
      if (s == "checkin_param") return e;
      break;
    default:
      break;
  }
  // A failable call without a rule ends here and fails the sweep, so a new host call in the effect
  // needs a rule above before this test passes again.
  return std::nullopt;
}

// The calls that must or must not follow the failure.
std::string Extra(const FaultPoint& fp, const Life& life, const Life&) {
  if (fp.cmd != sweep::kRender || !sweep::Failable(fp.service)) return "";
  const uint64_t iterates = sweep::IteratesIn(life, sweep::kRender);
  // This counts calls, not successes: one check-in is required even when the checkout failed, and
  // a check-in that itself fails must not be tried again.
  if (sweep::CallsIn(life, sweep::kRender, "checkin_param") != 1)
    return "the map was not checked in exactly once";
  if (fp.service == "checkout_param" &&
      (iterates != 0 || sweep::CallsIn(life, sweep::kRender, "copy_hq") != 0)) {
    return "rendered or copied after the map's checkout failed";
  }
  // A fault on the iterate call itself lies outside the pixel function and has pass 0, so the
  // first pass is then recognised by being the first call of that service.
  const bool inPass1 =
      fp.pass == 1 || (fp.service.rfind("iterate", 0) == 0 && fp.nthOfService == 1);
  if (inPass1 && iterates != 1) return "the second pass ran after the first failed";
  return "";
}

struct Case {
  const char* name;
  render_host::Depth depth;
  // The full kind sets both an amount and a map; each of the other two takes one of them away,
  // which leads to the copy.
  enum Kind { kFull, kAmountZero, kNoMap } kind;
};

// A map whose luminance has real gradients in both directions.
std::shared_ptr<render_host::World> Map(render_host::Depth depth) {
  // The float map is the 16-bit one converted, so a single formula serves all depths; the inner
  // call passes k16 and the recursion stops there.
  if (depth == render_host::Depth::kFloat) {
    return std::make_shared<render_host::World>(
        Map(render_host::Depth::k16)->ConvertedTo(render_host::Depth::kFloat));
  }
  auto map = std::make_shared<render_host::World>(7, 6, depth);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 7; ++x) {
      // At (2, 1) this gives 74 + 11 + 2 * 20 = 125, hence red 125, green 130 and blue 62 in 8
      // bits. Larger sums wrap: (6, 5) gives 497, which becomes 241.
      const int v = (x * 37 + y * y * 11 + (x * y) % 3 * 20) % 256;
      if (depth == render_host::Depth::k8) {
        map->At8(x, y) = PF_Pixel{255, static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                  static_cast<uint8_t>(v / 2)};
      } else {
        // White is 32768 at this depth; the largest v, 255, scales to 32640, so the casts lose
        // nothing.
        map->At16(x, y) =
            PF_Pixel16{32768, static_cast<uint16_t>(v * 128),
                       static_cast<uint16_t>(32768 - v * 128), static_cast<uint16_t>(v * 64)};
      }
    }
  }
  return map;
}

sweep::Scenario MakeScenario(const Case& c) {
  sweep::Scenario s;
  s.name = c.name;
  s.module = Tessavane;
  // The 30 pixels of this size are the count the test below expects from the second pass; the map
  // is 7 by 6, so the two sizes differ.
  s.input = sweep::Pattern(6, 5, c.depth, 1);
  const Case::Kind kind = c.kind;
  const render_host::Depth depth = c.depth;
  // Kind and depth are captured by value because the function outlives the Case, which may be a
  // temporary.
  s.configure = [kind, depth](render_host::EffectInstance& fx) {
    fx.SetQuality(true);
    fx.SetFloat("Displacement Amount", kind == Case::kAmountZero ? 0.0 : 300.0);
    fx.SetAngle("Angle", 30.0);
    fx.SetPopup("Smooth Map Layer", "5x5");
    fx.SetCheckbox("Antialiasing", true);
    if (kind == Case::kNoMap) {
      fx.SetLayerNone("Map Layer");
    } else {
      fx.SetLayer("Map Layer", Map(depth));
    }
  };
  return s;
}

class TessavaneSweep : public ::testing::TestWithParam<Case> {};

TEST_P(TessavaneSweep, EveryFailingCallKeepsTheRules) {
  const sweep::Scenario scenario = MakeScenario(GetParam());
  if (GetParam().kind == Case::kFull) {
    // The scenario must reach what it claims to cover: a displaced output
    // and the antialiasing taps of the second pass.
    const Life clean = sweep::RunLife(scenario, std::nullopt, true);
    // An assertion rather than an expectation: without displacement the sweep would prove little,
    // so the test stops here.
    ASSERT_FALSE(clean.output == *scenario.input);
    uint64_t pass2Pixels = 0;
    for (const sweep::PixelStart& p : clean.pixels) pass2Pixels += p.pass == 2;
    EXPECT_EQ(pass2Pixels, 30u);
    uint64_t samples = 0;
    bool second = false;
    int iterates = 0;
    for (const auto& e : clean.log) {
      // The flag is set from the second iterate call until another one follows, so samples logged
      // in the first pass are not counted.
      if (e.service.rfind("iterate", 0) == 0) second = ++iterates == 2;
      if (second && e.service.rfind("subpixel_sample", 0) == 0) ++samples;
    }
    // With 30 pixels, more than 60 samples are needed: over two per pixel on average.
    EXPECT_GT(samples, 2 * pass2Pixels) << "the antialiasing taps were not taken";
  }
  sweep::Sweep(scenario, Rules, Extra);
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lives, TessavaneSweep,
    ::testing::Values(
        Case{"Tessavane_8bit_full", render_host::Depth::k8, Case::kFull},
        Case{"Tessavane_16bit_full", render_host::Depth::k16, Case::kFull},
        Case{"Tessavane_float_full", render_host::Depth::kFloat, Case::kFull},
        Case{"Tessavane_float_amount0_copy", render_host::Depth::kFloat, Case::kAmountZero},
        Case{"Tessavane_8bit_amount0_copy", render_host::Depth::k8, Case::kAmountZero},
        Case{"Tessavane_16bit_amount0_copy", render_host::Depth::k16, Case::kAmountZero},
        Case{"Tessavane_8bit_no_map_copy", render_host::Depth::k8, Case::kNoMap},
        Case{"Tessavane_16bit_no_map_copy", render_host::Depth::k16, Case::kNoMap}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Two failures in one render: the first is the result; the map's check-in
// failing after it changes nothing.
struct TwoFaults {
  const char* name;
  // Each fault gives the service, which of its calls fails, and the code. The codes differ, 7 then
  // 9, so a result of 9 would show that the check-in had replaced the first error.
  render_host::Fault first, second;
};

class TessavaneFirstErrorWins : public ::testing::TestWithParam<TwoFaults> {};

TEST_P(TessavaneFirstErrorWins, TheFirstFailureIsTheRendersResult) {
  const sweep::Scenario scenario =
      MakeScenario(Case{"Tessavane_8bit_full", render_host::Depth::k8, Case::kFull});
  const Life clean = sweep::RunLife(scenario, std::nullopt, true);
  const TwoFaults& t = GetParam();
  const Life life = sweep::RunLife(scenario, {t.first, t.second}, false);
  EXPECT_TRUE(life.faultFired) << "not both faults fired";
  // The output is clear even for the displacement case, because there the second iterate call
  // fails as a whole rather than at a pixel.
  const Expectation e = sweep::RenderGives(sweep::AsClean(clean), 7, Output::kUntouched);
  EXPECT_EQ(sweep::Check(life, e, clean, *scenario.input), "");
}

// The iterate8 name fits the 8-bit scenario of this test; the name of another depth would not
// fire, and the faultFired check would fail.
INSTANTIATE_TEST_SUITE_P(
    Renders, TessavaneFirstErrorWins,
    ::testing::Values(
        TwoFaults{"MapCheckoutThenMapCheckin", {"checkout_param", 1, 7}, {"checkin_param", 1, 9}},
        TwoFaults{"VectorPassThenMapCheckin", {"iterate8", 1, 7}, {"checkin_param", 1, 9}},
        TwoFaults{"DisplacementPassThenMapCheckin", {"iterate8", 2, 7}, {"checkin_param", 1, 9}}),
    [](const ::testing::TestParamInfo<TwoFaults>& info) { return std::string(info.param.name); });

}  // namespace
