// The same frame renders to the same bytes on any number of threads.
#include "test_support.h"

namespace {

using orrelin_test::NewInstance;
using orrelin_test::Ramp;

// Non-zero tangents bend the segments, where Polyline would give straight ones.
render_host::Mask Curve() {
  render_host::MaskShape shape;
  shape.vertices = {
      {{4, 30}, {0, 0}, {20, -25}}, {{60, 20}, {-15, -10}, {10, 20}}, {{30, 44}, {15, 5}, {0, 0}}};
  return render_host::Mask::Static(shape);
}

// Each call builds its own instance, so no state carries over between the renders being compared.
// The 40 by 30 map is smaller than the 64 by 48 input both ways.
render_host::World RenderWith(render_host::Depth depth, int threads, int tiling, int behaviour) {
  auto fx = NewInstance();
  fx->SetThreads(threads);
  fx->SetInput(Ramp(64, 48, depth));
  fx->SetLayer("Map Layer", Ramp(40, 30, depth));
  fx->SetPopup("Map Behaviour", "Tile");
  fx->SetPopup("Layer Tiling", tiling);
  fx->SetPopup("Path Behaviour", behaviour);
  fx->SetFloat("Displacement Amount", 80);
  fx->SetPath("Path", fx->AddMask(Curve()));
  render_host::World output;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_EQ(fx->Render(&output), PF_Err_NONE);
  return output;
}

class OrrelinThreads : public ::testing::TestWithParam<render_host::Depth> {};

TEST_P(OrrelinThreads, OutputIsTheSameOnEveryThreadCount) {
  // Popup choices count from 1: tiling 1 is "None" and 3 is "Mirrored Tile"; behaviour 4 is "Ping
  // pong".
  for (int tiling : {1, 3}) {
    const render_host::World serial = RenderWith(GetParam(), 1, tiling, 4);
    // The 48 rows divide evenly by 2, 3 and 16 but not by 7.
    for (int threads : {2, 3, 7, 16}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", tiling " + std::to_string(tiling));
      EXPECT_TRUE(RenderWith(GetParam(), threads, tiling, 4) == serial);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, OrrelinThreads,
                         ::testing::Values(render_host::Depth::k8, render_host::Depth::k16));

}  // namespace
