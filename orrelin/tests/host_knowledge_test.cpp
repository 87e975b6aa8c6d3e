// The host's knowledge of Orrelin (core/orrelin.h) against the plug-in's own
// constants and what it registers: the path bound is worked out from the
// table the render really makes, and each unit names a registered slider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/orrelin.h"
#include "core/param_units.h"
#include "core/path_bound.h"
#include "core/pixel_bound.h"
#include "orrelin/params.h"
#include "orrelin/records.h"
#include "test_support.h"

namespace orrelin_test {
namespace {

TEST(OrrelinHostKnowledge, TableBytesAreThoseOfThePluginsSampleTable) {
  EXPECT_EQ(core::kOrrelinSampleBytes, static_cast<double>(sizeof(orrelin::PathSample)));
  EXPECT_EQ(orrelin::kSampleStep, 1.0 / core::kOrrelinSamplesPerPixel);
}

TEST(OrrelinHostKnowledge, LongestPathsTableStaysWithinTheWorldsMemory) {
  // The table for a path of the longest length followed, as the render sizes
  // it, against --max-pixels' four 16-bit worlds; one sample of slack for
  // the rounding up.
  for (const uint64_t pixels : {uint64_t{1} << 20, core::DefaultMaxPixels()}) {
    core::SetMaxPixels(pixels);
    const double samples = std::ceil(core::MaxPathLength() / orrelin::kSampleStep);
    const double tableBytes = samples * static_cast<double>(sizeof(orrelin::PathSample));
    const double worldBytes = static_cast<double>(pixels) * 4 * 4 * sizeof(uint16_t);
    EXPECT_LE(tableBytes, worldBytes + sizeof(orrelin::PathSample)) << pixels;
    EXPECT_GT(tableBytes, worldBytes - sizeof(orrelin::PathSample)) << pixels;
  }
  core::SetMaxPixels(core::DefaultMaxPixels());
}

TEST(OrrelinHostKnowledge, EveryUnitNamesARegisteredSlider) {
  std::unique_ptr<render_host::EffectInstance> fx = NewInstance();
  for (const core::ParamUnitEntry& u : core::kOrrelinUnits) {
    const render_host::ParamInfo& param = fx->Param(u.param);
    EXPECT_EQ(param.type, u.type) << u.param;
    // The name as the user types it, in any case.
    EXPECT_EQ(core::ParamUnit("orrelin", param), u.unit) << u.param;
    EXPECT_EQ(core::ParamUnit(core::kOrrelinName, param), u.unit) << u.param;
  }
  EXPECT_EQ(fx->Param("Displacement Amount").index, orrelin::kParamAmount);
  EXPECT_EQ(fx->Param("Map Time Scale").index, orrelin::kParamMapTimeScale);
}

}  // namespace
}  // namespace orrelin_test
