// Float worlds through both plug-ins: on pictures whose values lie on the
// 16-bit grid a float render agrees with the 16-bit render, it is the same
// at every thread count, values beyond 0..1 survive copies and renders, and
// a plug-in that does not declare float gets 16 bits.
//
// The agreement cases read their maps at whole pixels (a stretched map is
// the layer's size, a tiled one no smaller, since a wrapped position may miss
// its pixel by a rounding, a centred one differs from it by an even count),
// where both samplers return the pixel itself. The map's luminance, and with it
// every vector and source position, is then the same at both depths, since
// float channels are the 16-bit levels times 2^-15 exactly; what is left is
// the 16-bit sampler's rounding of the final sample to the nearest level,
// and with antialiasing its truncation of the blend, which float keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

using render_host::Depth;
using render_host::World;

constexpr int kWidth = 97;
constexpr int kHeight = 61;

std::shared_ptr<render_host::Module> Tessavane() {
  static auto module = render_host::Module::Load(TESSAVANE_MODULE);
  return module;
}
std::shared_ptr<render_host::Module> Orrelin() {
  static auto module = render_host::Module::Load(ORRELIN_MODULE);
  return module;
}

// Smooth colour waves with a varying alpha, on the 16-bit grid.
std::shared_ptr<World> Waves16(int w, int h, double phase) {
  auto world = std::make_shared<World>(w, h, Depth::k16);
  auto level = [](double v) { return static_cast<uint16_t>(v * 32768.0); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      world->At16(x, y) = PF_Pixel16{level(0.75 + 0.25 * std::cos(x * 0.05 + y * 0.03 + phase)),
                                     level(0.5 + 0.5 * std::sin(x * 0.11 + phase)),
                                     level(0.5 + 0.5 * std::sin(y * 0.17 - phase)),
                                     level(0.5 + 0.5 * std::sin((x + 2 * y) * 0.07))};
    }
  }
  return world;
}

std::shared_ptr<const World> AsFloat(const World& w) {
  return std::make_shared<const World>(w.ConvertedTo(Depth::kFloat));
}

// The largest distance, in 16-bit levels, between a float and a 16-bit world.
double LargestGap(const World& f, const World& w16) {
  double gap = 0.0;
  for (int y = 0; y < f.height(); ++y) {
    for (int x = 0; x < f.width(); ++x) {
      const PF_PixelFloat& p = f.AtFloat(x, y);
      const PF_Pixel16& q = w16.At16(x, y);
      for (auto [a, b] : {std::pair<float, int>{p.alpha, q.alpha},
                          {p.red, q.red},
                          {p.green, q.green},
                          {p.blue, q.blue}}) {
        gap = std::max(gap, std::fabs(static_cast<double>(a) * 32768.0 - b));
      }
    }
  }
  return gap;
}

// The same render at 16 bits and in float, both at `threads`.
struct Pair {
  World out16, outFloat;
};

// ---- Tessavane ---------------------------------------------------------------

struct TessavaneCase {
  const char* name;
  bool high;
  const char* smoothing;
  bool antialias;
  double angle;             // degrees
  double offsetX, offsetY;  // from the layer's centre, pixels
  const char* mapBehaviour;
  int mapWidth, mapHeight;
};

void PrintTo(const TessavaneCase& c, std::ostream* os) { *os << c.name; }

// Half a level of rounding, a level more where the 16-bit blend truncates;
// float rounding adds a few thousandths of a level.
double Tolerance(const TessavaneCase& c) { return (c.high && c.antialias ? 1.5 : 0.5) + 0.01; }

Pair RenderTessavane(const TessavaneCase& c, int threads) {
  Pair pair;
  for (Depth depth : {Depth::k16, Depth::kFloat}) {
    render_host::EffectInstance effect(Tessavane());
    std::shared_ptr<const World> input = Waves16(kWidth, kHeight, 0.0);
    std::shared_ptr<const World> map = Waves16(c.mapWidth, c.mapHeight, 1.3);
    if (depth == Depth::kFloat) {
      input = AsFloat(*input);
      map = AsFloat(*map);
    }
    effect.SetInput(input);
    effect.SetLayer("Map Layer", map);
    effect.SetFloat("Displacement Amount", 35.0);
    effect.SetQuality(c.high);
    effect.SetPopup("Smooth Map Layer", c.smoothing);
    effect.SetCheckbox("Antialiasing", c.antialias);
    effect.SetAngle("Angle", c.angle);
    effect.SetPoint("Offset", kWidth / 2.0 + c.offsetX, kHeight / 2.0 + c.offsetY);
    effect.SetPopup("Map Behaviour", c.mapBehaviour);
    effect.SetThreads(threads);
    World& out = depth == Depth::k16 ? pair.out16 : pair.outFloat;
    EXPECT_EQ(effect.Render(&out), PF_Err_NONE);
    EXPECT_EQ(out.depth(), depth);
    if (depth == Depth::kFloat) {
      EXPECT_GT(effect.accounting().Calls("subpixel_sample_float"), 0u);
      EXPECT_EQ(effect.accounting().Calls("iterateFloat"), 2u);
      EXPECT_EQ(effect.accounting().Calls("subpixel_sample16"), 0u);
    }
  }
  return pair;
}

class TessavaneFloat : public testing::TestWithParam<TessavaneCase> {};

TEST_P(TessavaneFloat, AgreesWithSixteenBitsWithinOneLevel) {
  const Pair pair = RenderTessavane(GetParam(), 3);
  ASSERT_FALSE(pair.out16 == *Waves16(kWidth, kHeight, 0.0)) << "the render fell back to a copy";
  EXPECT_LE(LargestGap(pair.outFloat, pair.out16), Tolerance(GetParam()));
}

TEST_P(TessavaneFloat, IsTheSameAtEveryThreadCount) {
  const World serial = RenderTessavane(GetParam(), 1).outFloat;
  for (int threads : {0, 4}) {
    EXPECT_TRUE(RenderTessavane(GetParam(), threads).outFloat == serial) << threads << " threads";
  }
}

// Every parameter family: quality, smoothing, antialiasing, angle, offset and
// each map behaviour.
const TessavaneCase kTessavaneCases[] = {
    {"Low", false, "3x3", true, 0.0, 0, 0, "Stretch", kWidth, kHeight},
    {"HighDefaults", true, "3x3", false, 0.0, 0, 0, "Stretch", kWidth, kHeight},
    {"Smooth9Antialias", true, "9x9", true, 0.0, 0, 0, "Stretch", kWidth, kHeight},
    {"AntialiasUnsmoothed", true, "None", true, 0.0, 0, 0, "Stretch", kWidth, kHeight},
    {"AngleOffsetTile", true, "None", true, 37.0, 130.0, -70.0, "Tile", kWidth + 4, kHeight},
    {"Center5x5", true, "5x5", false, -120.0, -40.0, 25.0, "Center", 61, 85},
    {"AngleOffset", true, "None", false, 37.0, 130.0, -70.0, "Tile", kWidth, kHeight + 3},
};
INSTANTIATE_TEST_SUITE_P(Renders, TessavaneFloat, testing::ValuesIn(kTessavaneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Orrelin -----------------------------------------------------------------

// Three curved segments across the layer and beyond its right edge.
render_host::Mask ThreeSegments() {
  render_host::MaskShape shape;
  shape.closed = false;
  shape.vertices = {
      render_host::MaskVertex{{8.5, 50.0}, {}, {20.0, -25.0}},
      render_host::MaskVertex{{45.0, 12.25}, {-10.0, 6.0}, {15.0, -3.0}},
      render_host::MaskVertex{{90.0, 38.0}, {0.0, -20.0}, {6.0, 22.0}},
      render_host::MaskVertex{{110.0, 55.0}, {-12.0, 0.0}, {}},
  };
  return render_host::Mask::Static(shape);
}

struct OrrelinCase {
  const char* name;
  int pathBehaviour;  // 1 Continue path, 2 Normalized, 3 Loop, 4 Ping pong
  int layerTiling;    // 1 None, 2 Tile, 3 Mirrored Tile
  int mapBehaviour;   // 1 Stretch, 2 Tile, 3 Center
  double amount, timeScale;
  int mapWidth, mapHeight;
};

void PrintTo(const OrrelinCase& c, std::ostream* os) { *os << c.name; }

Pair RenderOrrelin(const OrrelinCase& c, int threads) {
  Pair pair;
  for (Depth depth : {Depth::k16, Depth::kFloat}) {
    render_host::EffectInstance effect(Orrelin());
    std::shared_ptr<const World> input = Waves16(kWidth, kHeight, 0.4);
    std::shared_ptr<const World> map = Waves16(c.mapWidth, c.mapHeight, 2.1);
    if (depth == Depth::kFloat) {
      input = AsFloat(*input);
      map = AsFloat(*map);
    }
    effect.SetInput(input);
    effect.SetLayer("Map Layer", map);
    effect.SetPath("Path", effect.AddMask(ThreeSegments()));
    effect.SetFloat("Displacement Amount", c.amount);
    effect.SetFloat("Map Time Scale", c.timeScale);
    effect.SetPopup("Path Behaviour", c.pathBehaviour);
    effect.SetPopup("Layer Tiling", c.layerTiling);
    effect.SetPopup("Map Behaviour", c.mapBehaviour);
    effect.SetThreads(threads);
    World& out = depth == Depth::k16 ? pair.out16 : pair.outFloat;
    EXPECT_EQ(effect.Render(&out), PF_Err_NONE);
    EXPECT_EQ(out.depth(), depth);
    if (depth == Depth::kFloat) {
      EXPECT_EQ(effect.accounting().Calls("iterateFloat"), 1u);
      EXPECT_EQ(effect.accounting().Calls("subpixel_sample16"), 0u);
    }
  }
  return pair;
}

class OrrelinFloat : public testing::TestWithParam<OrrelinCase> {};

TEST_P(OrrelinFloat, AgreesWithSixteenBitsWithinOneLevel) {
  const Pair pair = RenderOrrelin(GetParam(), 3);
  ASSERT_FALSE(pair.out16 == *Waves16(kWidth, kHeight, 0.4)) << "the render fell back to a copy";
  EXPECT_LE(LargestGap(pair.outFloat, pair.out16), 0.51);  // the final sample's rounding
}

TEST_P(OrrelinFloat, IsTheSameAtEveryThreadCount) {
  const World serial = RenderOrrelin(GetParam(), 1).outFloat;
  for (int threads : {0, 4}) {
    EXPECT_TRUE(RenderOrrelin(GetParam(), threads).outFloat == serial) << threads << " threads";
  }
}

// Every path behaviour, layer tiling and map behaviour.
const OrrelinCase kOrrelinCases[] = {
    {"Continue", 1, 1, 1, 130.0, 45.0, kWidth, kHeight},
    {"Normalized", 2, 2, 1, 130.0, 45.0, kWidth, kHeight},
    {"Loop", 3, 3, 2, 160.0, 70.0, kWidth + 10, kHeight + 6},
    {"PingPong", 4, 2, 3, 175.0, 30.0, 75, 41},
    {"PingPongMirror", 4, 3, 1, 60.0, 90.0, kWidth, kHeight},
};
INSTANTIATE_TEST_SUITE_P(Renders, OrrelinFloat, testing::ValuesIn(kOrrelinCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Values beyond 0..1 ------------------------------------------------------

// Highlights far above 1 and a channel below 0, varying along x.
std::shared_ptr<const World> Bright(int w, int h) {
  auto world = std::make_shared<World>(w, h, Depth::kFloat);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      world->AtFloat(x, y) = PF_PixelFloat{1.0f, 0.5f + 3.0f * static_cast<float>(x),
                                           -0.25f * static_cast<float>(y + 1), 12.5f};
    }
  }
  return world;
}

TEST(FloatBeyondRange, CopiesKeepEveryValue) {
  const auto input = Bright(9, 6);
  {
    render_host::EffectInstance effect(Tessavane());  // no amount: copy_hq
    effect.SetInput(input);
    effect.SetFloat("Displacement Amount", 0.0);
    World out;
    ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
    EXPECT_EQ(effect.accounting().Calls("copy_hq"), 1u);
    EXPECT_TRUE(out == *input);
  }
  {
    render_host::EffectInstance effect(Orrelin());  // no path: copy
    effect.SetInput(input);
    World out;
    ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
    EXPECT_EQ(effect.accounting().Calls("copy"), 1u);
    EXPECT_TRUE(out == *input);
  }
}

// A straight path three pixels long under a white map at 100 percent moves
// every pixel three pixels along x, whole pixels, so the values arrive as
// they were.
TEST(FloatBeyondRange, ARenderMovesThemUnchanged) {
  const auto input = Bright(12, 5);
  render_host::EffectInstance effect(Orrelin());
  effect.SetInput(input);
  auto white = std::make_shared<World>(12, 5, Depth::kFloat);
  white->FillFloat(PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f});
  effect.SetLayer("Map Layer", white);
  render_host::MaskShape line;
  line.closed = false;
  line.vertices = {render_host::MaskVertex{{2.0, 2.0}, {}, {}},
                   render_host::MaskVertex{{5.0, 2.0}, {}, {}}};
  effect.SetPath("Path", effect.AddMask(render_host::Mask::Static(line)));
  effect.SetFloat("Displacement Amount", 100.0);
  effect.SetPopup("Path Behaviour", 2);  // Normalized: the last sample is the end point
  World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  for (int y = 0; y < 5; ++y) {
    for (int x = 3; x < 12; ++x) {
      const PF_PixelFloat& got = out.AtFloat(x, y);
      const PF_PixelFloat& want = input->AtFloat(x - 3, y);
      EXPECT_EQ(got.red, want.red) << x << "," << y;
      EXPECT_EQ(got.green, want.green) << x << "," << y;
      EXPECT_EQ(got.blue, want.blue) << x << "," << y;
    }
  }
}

// Luminance is taken from the values as they are: a map brighter than white
// moves pixels further along the path than white does.
TEST(FloatBeyondRange, MapLuminanceAboveOneCountsForMore) {
  auto render = [](float mapLevel) {
    render_host::EffectInstance effect(Orrelin());
    effect.SetInput(Bright(16, 5));
    auto map = std::make_shared<World>(16, 5, Depth::kFloat);
    map->FillFloat(PF_PixelFloat{1.0f, mapLevel, mapLevel, mapLevel});
    effect.SetLayer("Map Layer", map);
    render_host::MaskShape line;
    line.closed = false;
    line.vertices = {render_host::MaskVertex{{0.0, 2.0}, {}, {}},
                     render_host::MaskVertex{{8.0, 2.0}, {}, {}}};
    effect.SetPath("Path", effect.AddMask(render_host::Mask::Static(line)));
    effect.SetFloat("Displacement Amount", 25.0);
    effect.SetFloat("Map Time Scale", 25.0);
    World out;
    EXPECT_EQ(effect.Render(&out), PF_Err_NONE);
    return out.AtFloat(15, 2).red;
  };
  // Red rises along x and the pixel shows what lies behind it on the path.
  EXPECT_LT(render(2.0f), render(1.0f));
}

// ---- Plug-ins without float --------------------------------------------------

TEST(FloatInput, GoesAsSixteenBitsToAPlugInThatDoesNotDeclareFloat) {
  render_host::EffectInstance effect(render_host::Module::Load(FX_FIXTURE_MODULE));
  auto input = std::make_shared<World>(4, 3, Depth::kFloat);
  input->FillFloat(PF_PixelFloat{1.0f, 4.0f, 0.5f, -1.0f});
  effect.SetInput(input);
  World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  EXPECT_EQ(out.depth(), Depth::k16);
  EXPECT_EQ(effect.accounting().Calls("iterateFloat"), 0u);
}

}  // namespace
