// The host's knowledge of Tessavane (core/tessavane.h) against what the
// plug-in registers: a renamed or retyped parameter fails here, not in the
// help text.
#include <gtest/gtest.h>

#include <string>

#include "core/param_units.h"
#include "core/tessavane.h"
#include "tessavane/params.h"
#include "test_support.h"

namespace tessavane_test {
namespace {

TEST(TessavaneHostKnowledge, EveryUnitNamesARegisteredParameterOfItsType) {
  render_host::EffectInstance fx(Tessavane());
  for (const core::ParamUnitEntry& u : core::kTessavaneUnits) {
    const render_host::ParamInfo& param = fx.Param(u.param);
    EXPECT_EQ(param.type, u.type) << u.param;
    // The name as the user types it, in any case.
    EXPECT_EQ(core::ParamUnit("tessavane", param), u.unit) << u.param;
    EXPECT_EQ(core::ParamUnit(core::kTessavaneName, param), u.unit) << u.param;
  }
  EXPECT_EQ(fx.Param("Displacement Amount").index, tessavane::kParamAmount);
  EXPECT_EQ(fx.Param("Smooth Map Layer").index, tessavane::kParamSmoothing);
}

TEST(TessavaneHostKnowledge, SmoothingChoicesAreSquareWindows) {
  // "pixels (a square window)": every choice but "None" is an n x n window.
  render_host::EffectInstance fx(Tessavane());
  const render_host::ParamInfo& smoothing = fx.Param("Smooth Map Layer");
  ASSERT_FALSE(smoothing.choices.empty());
  EXPECT_EQ(smoothing.choices[0], "None");
  for (size_t i = 1; i < smoothing.choices.size(); ++i) {
    const std::string side = std::to_string(2 * i + 1);
    EXPECT_EQ(smoothing.choices[i], side + "x" + side);
  }
}

TEST(TessavaneHostKnowledge, OtherEffectsSlidersHaveNoTessavaneUnit) {
  render_host::EffectInstance fx(Tessavane());
  EXPECT_EQ(core::ParamUnit("orrelin", fx.Param("Smooth Map Layer")), "");
  EXPECT_EQ(core::ParamUnit("another", fx.Param("Displacement Amount")), "");
}

}  // namespace
}  // namespace tessavane_test
