// Renders on any number of threads are byte for byte the serial render.
#include "tessavane_test_support.h"

namespace tessavane_test {
namespace {

// Renders one scene on a single thread and then on several under three parameter settings, at both
// depths, and compares each threaded world with the serial one.
class TessavaneThreads : public ::testing::TestWithParam<fx::Depth> {};

TEST_P(TessavaneThreads, EveryThreadCountGivesTheSerialResult) {
  const fx::Depth depth = GetParam();
  auto input = Numbered(37, 29, depth);
  // Wider but shorter than the 37 x 29 layer, so layer and map differ in size on both axes.
  auto map = std::make_shared<fx::World>(41, 23, depth);
  for (int y = 0; y < map->height(); ++y) {
    for (int x = 0; x < map->width(); ++x) {
      const int v = (x * x + 3 * y * y + x * y) % 256;
      if (depth == fx::Depth::k8) {
        map->At8(x, y) = P8(255, v, 255 - v, (v * 7) % 256);
      } else {
        // v * 128 reaches at most 32640, so the channels stay within 0 to 32768; v = 9 gives 1152,
        // 31616 and 8064.
        map->At16(x, y) = P16(32768, v * 128, 32768 - v * 128, (v * 7 % 256) * 128);
      }
    }
  }
  for (int setting = 0; setting < 3; ++setting) {
    SCOPED_TRACE(setting);
    fx::EffectInstance effect(Tessavane());
    effect.SetInput(input);
    effect.SetLayer("Map Layer", map);
    effect.SetFloat("Displacement Amount", 35.0);
    effect.SetAngle("Angle", 20.0);
    effect.SetPopup("Map Behaviour", setting + 1);
    effect.SetQuality(setting != 0);
    effect.SetCheckbox("Antialiasing", setting == 2);
    effect.SetPopup("Smooth Map Layer", setting == 2 ? 5 : 2);
    effect.SetThreads(1);
    fx::World serial;
    ASSERT_EQ(effect.Render(&serial), PF_Err_NONE);
    // None of 2, 3, 7 and 16 divides 37 or 29, so an even split of the layer's rows or columns
    // leaves unequal shares.
    for (int threads : {2, 3, 7, 16, 0}) {
      SCOPED_TRACE(threads);
      effect.SetThreads(threads);
      fx::World parallel;
      ASSERT_EQ(effect.Render(&parallel), PF_Err_NONE);
      EXPECT_TRUE(parallel == serial);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TessavaneThreads,
                         ::testing::Values(fx::Depth::k8, fx::Depth::k16));

}  // namespace
}  // namespace tessavane_test
