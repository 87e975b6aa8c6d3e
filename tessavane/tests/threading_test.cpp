// Renders on any number of threads are byte for byte the serial render.
#include "test_support.h"

namespace tessavane_test {
namespace {

class TessavaneThreads : public ::testing::TestWithParam<render_host::Depth> {};

TEST_P(TessavaneThreads, EveryThreadCountGivesTheSerialResult) {
  const render_host::Depth depth = GetParam();
  auto input = Numbered(37, 29, depth);
  auto map = std::make_shared<render_host::World>(41, 23, depth);
  for (int y = 0; y < map->height(); ++y) {
    for (int x = 0; x < map->width(); ++x) {
      const int v = (x * x + 3 * y * y + x * y) % 256;
      if (depth == render_host::Depth::k8) {
        map->At8(x, y) = P8(255, v, 255 - v, (v * 7) % 256);
      } else {
        map->At16(x, y) = P16(32768, v * 128, 32768 - v * 128, (v * 7 % 256) * 128);
      }
    }
  }
  for (int setting = 0; setting < 3; ++setting) {
    SCOPED_TRACE(setting);
    render_host::EffectInstance effect(Tessavane());
    effect.SetInput(input);
    effect.SetLayer("Map Layer", map);
    effect.SetFloat("Displacement Amount", 35.0);
    effect.SetAngle("Angle", 20.0);
    effect.SetPopup("Map Behaviour", setting + 1);
    effect.SetQuality(setting != 0);
    effect.SetCheckbox("Antialiasing", setting == 2);
    effect.SetPopup("Smooth Map Layer", setting == 2 ? 5 : 2);
    effect.SetThreads(1);
    render_host::World serial;
    ASSERT_EQ(effect.Render(&serial), PF_Err_NONE);
    for (int threads : {2, 3, 7, 16, 0}) {
      SCOPED_TRACE(threads);
      effect.SetThreads(threads);
      render_host::World parallel;
      ASSERT_EQ(effect.Render(&parallel), PF_Err_NONE);
      EXPECT_TRUE(parallel == serial);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TessavaneThreads,
                         ::testing::Values(render_host::Depth::k8, render_host::Depth::k16));

}  // namespace
}  // namespace tessavane_test
