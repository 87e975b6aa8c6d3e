// The displacement pass through whole renders on tiny worlds: the layer moves
// along a straight one-segment mask by the distance that amount, map
// luminance, time scale and path behaviour give, computed here by hand.
#include <cmath>
#include <functional>

#include "test_support.h"

namespace {

using orrelin_test::Fixed;
using orrelin_test::NewInstance;
using orrelin_test::Only;
using orrelin_test::Polyline;
using orrelin_test::Ramp;
using orrelin_test::ReferenceSample;
using orrelin_test::SamePixel;
using orrelin_test::Solid;
using orrelin_test::UsePath;

constexpr PF_Pixel kWhite8{255, 255, 255, 255};
constexpr PF_Pixel16 kWhite16{32768, 32768, 32768, 32768};

// The fold of a source position, as the tiling modes define it: Tile wraps
// with period n - 1, Mirrored Tile reflects at 0 and n - 1.
double Fold(double u, int n, int tiling) {
  const double m = n - 1.0;
  if (tiling == 2 && (u < 0.0 || u > m)) {
    if (m == 0.0) return 0.0;
    const double q = u / m;
    return (q - std::floor(q)) * m;
  }
  if (tiling == 3) {
    u = std::fabs(u);
    if (u <= m) return u;
    if (m == 0.0) return 0.0;
    const double q = u / m;
    const double k = std::floor(q);
    const double p = (q - k) * m;
    return std::fmod(k, 2.0) != 0.0 ? m - p : p;
  }
  return u;
}

// Only one of the two taps inside the world: the result there hangs on the
// last bit of the position, so such pixels are not compared.
bool Straddles(PF_Fixed f, int n) {
  const int64_t i = f >> 16;
  const bool in0 = i >= 0 && i < n, in1 = i + 1 >= 0 && i + 1 < n;
  return (f & 0xFFFF) != 0 && in0 != in1;
}

// Every pixel (x, y) of `out` is `in` sampled at (x + dx, y + dy), folded.
template <class Pixel>
void ExpectMoved(const render_host::World& out, const render_host::World& in, double dx, double dy,
                 int tiling, const std::function<bool(int, int)>& skip = nullptr) {
  int compared = 0;
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      if (skip && skip(x, y)) continue;
      const PF_Fixed fx = Fixed(Fold(x + dx, in.width(), tiling));
      const PF_Fixed fy = Fixed(Fold(y + dy, in.height(), tiling));
      if (Straddles(fx, in.width()) || Straddles(fy, in.height())) continue;
      const Pixel want = ReferenceSample<Pixel>(in, fx, fy);
      Pixel got;
      if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
        got = out.At8(x, y);
      } else {
        got = out.At16(x, y);
      }
      ASSERT_TRUE(SamePixel(got, want))
          << "pixel (" << x << ", " << y << "): got " << orrelin_test::Describe(got) << ", want "
          << orrelin_test::Describe(want);
      ++compared;
    }
  }
  EXPECT_GT(compared, out.width() * out.height() / 3);
}

void ExpectMovedAnyDepth(const render_host::World& out, const render_host::World& in, double dx,
                         double dy, int tiling,
                         const std::function<bool(int, int)>& skip = nullptr) {
  if (in.depth() == render_host::Depth::k8) {
    ExpectMoved<PF_Pixel>(out, in, dx, dy, tiling, skip);
  } else {
    ExpectMoved<PF_Pixel16>(out, in, dx, dy, tiling, skip);
  }
}

const char* DepthName(render_host::Depth d) { return d == render_host::Depth::k8 ? "8" : "16"; }

// One horizontal segment from (2, 1), `length` long; the map one colour.
struct MoveCase {
  const char* name;
  PF_Pixel map8;
  PF_Pixel16 map16;
  double amount;
  double timeScale;
  int pathBehaviour;
  double length;
  double shift8;   // how far the content moves to the right, 8-bit
  double shift16;  // the same, 16-bit
};

// With 9.95 pixels the path has N = 100 samples (M = 99), sample k at 0.1 k;
// the last lies at 9.9 with "Continue path", else at the end, 9.95. A move of
// pos samples is pos / 10 pixels.
const MoveCase kMoves[] = {
    // White: L = 1, pos = 50 * 99 / 100 = 49.5.
    {"WhiteContinue", kWhite8, kWhite16, 50, 25, 1, 9.95, 4.95, 4.95},
    {"WhiteNormalized", kWhite8, kWhite16, 50, 25, 2, 9.95, 4.95, 4.95},
    {"WhiteLoop", kWhite8, kWhite16, 50, 25, 3, 9.95, 4.95, 4.95},
    {"WhitePingPong", kWhite8, kWhite16, 50, 25, 4, 9.95, 4.95, 4.95},
    // Opaque black: L = 0, pos = (50 - 25) * 99 / 100 = 24.75.
    {"Black", {255, 0, 0, 0}, {32768, 0, 0, 0}, 50, 25, 1, 9.95, 2.475, 2.475},
    // Transparent white counts as black.
    {"TransparentIsBlack",
     {0, 255, 255, 255},
     {0, 32768, 32768, 32768},
     50,
     25,
     2,
     9.95,
     2.475,
     2.475},
    // 8-bit (A, R, G, B) = (128, 200, 100, 50): L = (124.2 / 255) * 128 / 255
    // = 0.244484429..., pos = 24.75 + 24.75 L = 30.800989619...
    // 16-bit (16384, 32768, 0, 0): L = 0.299 * 0.5 = 0.1495, pos = 28.450125.
    {"WorkedExampleGrey",
     {128, 200, 100, 50},
     {16384, 32768, 0, 0},
     50,
     25,
     2,
     9.95,
     3.0800989619377166,
     2.8450125},
    // Time scale 0: the map does not matter, pos = 50 * 99 / 100.
    {"TimeScaleZero", {255, 10, 20, 30}, {32768, 1000, 2000, 3000}, 50, 0, 2, 9.95, 4.95, 4.95},
    // White, amount 125: pos = 123.75, past the last sample (99).
    //   Continue: samples 98 and 99 (9.8, 9.9), f = 25.75: 9.8 + 2.575.
    {"Amount125Continue", kWhite8, kWhite16, 125, 25, 1, 9.95, 12.375, 12.375},
    //   Normalized: pos 99, the end point.
    {"Amount125Normalized", kWhite8, kWhite16, 125, 25, 2, 9.95, 9.95, 9.95},
    //   Loop: 123.75 - 99 = 24.75.
    {"Amount125Loop", kWhite8, kWhite16, 125, 25, 3, 9.95, 2.475, 2.475},
    //   Ping pong: 99 - 24.75 = 74.25.
    {"Amount125PingPong", kWhite8, kWhite16, 125, 25, 4, 9.95, 7.425, 7.425},
    // White, amount 150: pos = 148.5.
    //   Continue: f = 50.5: 9.8 + 5.05.
    {"Amount150Continue", kWhite8, kWhite16, 150, 25, 1, 9.95, 14.85, 14.85},
    {"Amount150Normalized", kWhite8, kWhite16, 150, 25, 2, 9.95, 9.95, 9.95},
    //   Loop: 148.5 - 99 = 49.5; ping pong: 99 - 49.5 = 49.5.
    {"Amount150Loop", kWhite8, kWhite16, 150, 25, 3, 9.95, 4.95, 4.95},
    {"Amount150PingPong", kWhite8, kWhite16, 150, 25, 4, 9.95, 4.95, 4.95},
    // One segment 1.0 long: N = 10, sample 9 at 0.9 with "Continue path",
    // else the end point 1.0. Amount 100 takes sample 9.
    {"UnitSegmentContinue", kWhite8, kWhite16, 100, 25, 1, 1.0, 0.9, 0.9},
    {"UnitSegmentNormalized", kWhite8, kWhite16, 100, 25, 2, 1.0, 1.0, 1.0},
    {"UnitSegmentLoop", kWhite8, kWhite16, 100, 25, 3, 1.0, 1.0, 1.0},
    {"UnitSegmentPingPong", kWhite8, kWhite16, 100, 25, 4, 1.0, 1.0, 1.0},
};

std::unique_ptr<render_host::EffectInstance> MovingInstance(
    render_host::Depth depth, const MoveCase& c, std::shared_ptr<render_host::World>* input) {
  auto fx = NewInstance();
  *input = Ramp(24, 3, depth);
  fx->SetInput(*input);
  fx->SetLayer("Map Layer", Solid(24, 3, depth, c.map8, c.map16));
  fx->SetFloat("Displacement Amount", c.amount);
  fx->SetFloat("Map Time Scale", c.timeScale);
  fx->SetPopup("Path Behaviour", c.pathBehaviour);
  UsePath(*fx, Polyline({{2, 1}, {2 + c.length, 1}}));
  return fx;
}

class OrrelinMove : public ::testing::TestWithParam<std::tuple<MoveCase, render_host::Depth>> {};

TEST_P(OrrelinMove, LayerMovesAlongThePathByTheHandComputedDistance) {
  const auto& [c, depth] = GetParam();
  std::shared_ptr<render_host::World> input;
  auto fx = MovingInstance(depth, c, &input);
  render_host::World output;
  ASSERT_EQ(fx->Render(&output), PF_Err_NONE);
  const double shift = depth == render_host::Depth::k8 ? c.shift8 : c.shift16;
  ExpectMovedAnyDepth(output, *input, -shift, 0.0, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrrelinMove,
                         ::testing::Combine(::testing::ValuesIn(kMoves),
                                            ::testing::Values(render_host::Depth::k8,
                                                              render_host::Depth::k16)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  DepthName(std::get<1>(info.param));
                         });

// What the walk evaluates on the unit segment (10, 20) to (11, 20): sample k
// at 0.1 k, the last at 0.9 with "Continue path", else past the end.
TEST(OrrelinMoveWalk, UnitSegmentSamplesAreOnTheStepGrid) {
  for (int behaviour : {1, 2, 3, 4}) {
    SCOPED_TRACE("behaviour " + std::to_string(behaviour));
    auto fx = NewInstance();
    fx->SetThreads(1);
    fx->SetInput(Ramp(4, 2, render_host::Depth::k8));
    fx->SetPopup("Path Behaviour", behaviour);
    UsePath(*fx, Polyline({{10, 20}, {11, 20}}));
    render_host::World output(4, 2, render_host::Depth::k8);
    ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &output), PF_Err_NONE);
    fx->accounting().EnableLog(true);
    ASSERT_EQ(fx->Command(PF_Cmd_RENDER, &output), PF_Err_NONE);
    const auto evals = Only(fx->accounting().TakeLog(), "PF_PathEvalSegLength");
    ASSERT_EQ(evals.size(), 10u);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(evals[k].b, 100000 * k) << "sample " << k;
    EXPECT_EQ(evals[9].b, behaviour == 1 ? 900000 : 2000000);
  }
}

// Amount 0: every pixel takes sample 0, the start point, and samples the
// input at its own place, whatever the map and the tiling.
class OrrelinAmountZero : public ::testing::TestWithParam<std::tuple<int, render_host::Depth>> {};

TEST_P(OrrelinAmountZero, EveryPixelSamplesItsOwnPlace) {
  const auto [tiling, depth] = GetParam();
  auto fx = NewInstance();
  auto input = Ramp(12, 5, depth);
  fx->SetInput(input);
  fx->SetLayer("Map Layer", Ramp(7, 3, depth));
  fx->SetFloat("Displacement Amount", 0);
  fx->SetPopup("Layer Tiling", tiling);
  UsePath(*fx, Polyline({{3, 2}, {9.05, 4.1}}));
  render_host::World output;
  ASSERT_EQ(fx->Render(&output), PF_Err_NONE);
  EXPECT_TRUE(output == *input);
}

INSTANTIATE_TEST_SUITE_P(Tilings, OrrelinAmountZero,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values(render_host::Depth::k8,
                                                              render_host::Depth::k16)));

// A 100-pixel-wide layer moved by 3 pixels, right or left, along a segment
// 10.05 long (N = 101, M = 100; amount 30 takes sample 30, 3.0 along).
struct FoldCase {
  const char* name;
  int tiling;
  double direction;  // +1: the path runs right, the content moves right
  int x;             // output column
  int source;        // the input column it shows; -1: transparent
};

const FoldCase kFolds[] = {
    // Tile, period 99: -3 -> 96, -2 -> 97, -1 -> 98; 100 -> 1, 101 -> 2, 102 -> 3.
    {"TileLeftEdge0", 2, +1, 0, 96},
    {"TileLeftEdge1", 2, +1, 1, 97},
    {"TileLeftEdge2", 2, +1, 2, 98},
    {"TileInside", 2, +1, 10, 7},
    {"TileRightEdge97", 2, -1, 97, 1},
    {"TileRightEdge98", 2, -1, 98, 2},
    {"TileRightEdge99", 2, -1, 99, 3},
    // Mirrored: -3 -> 3, -1 -> 1; 100 -> 98, 101 -> 97, 102 -> 96.
    {"MirrorLeftEdge0", 3, +1, 0, 3},
    {"MirrorLeftEdge2", 3, +1, 2, 1},
    {"MirrorLeftEdge3", 3, +1, 3, 0},
    {"MirrorRightEdge97", 3, -1, 97, 98},
    {"MirrorRightEdge98", 3, -1, 98, 97},
    {"MirrorRightEdge99", 3, -1, 99, 96},
    {"MirrorAtEnd", 3, -1, 96, 99},
    // None: outside the layer the sampler gives transparent black.
    {"NoneLeftEdge", 1, +1, 0, -1},
    {"NoneLeftEdge2", 1, +1, 2, -1},
    {"NoneFirstInside", 1, +1, 3, 0},
    {"NoneRightEdge", 1, -1, 99, -1},
    {"NoneLastInside", 1, -1, 96, 99},
};

class OrrelinLayerTiling : public ::testing::TestWithParam<FoldCase> {};

TEST_P(OrrelinLayerTiling, SourceColumnsFoldBackOntoTheLayer) {
  const FoldCase c = GetParam();
  auto fx = NewInstance();
  auto input = std::make_shared<render_host::World>(100, 2, render_host::Depth::k8);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 100; ++x) {
      input->At8(x, y) = PF_Pixel{255, static_cast<uint8_t>(2 * x),
                                  static_cast<uint8_t>(255 - 2 * x), static_cast<uint8_t>(100 + y)};
    }
  }
  fx->SetInput(input);
  fx->SetLayer("Map Layer", Solid(100, 2, render_host::Depth::k8, kWhite8, kWhite16));
  fx->SetFloat("Displacement Amount", 30);
  fx->SetPopup("Layer Tiling", c.tiling);
  const double x0 = 50;
  UsePath(*fx, Polyline({{x0, 0}, {x0 + 10.05 * c.direction, 0}}));
  render_host::World output;
  ASSERT_EQ(fx->Render(&output), PF_Err_NONE);
  for (int y = 0; y < 2; ++y) {
    const PF_Pixel want = c.source < 0 ? PF_Pixel{0, 0, 0, 0} : input->At8(c.source, y);
    EXPECT_TRUE(SamePixel(output.At8(c.x, y), want))
        << "row " << y << ": got " << orrelin_test::Describe(output.At8(c.x, y)) << ", want "
        << orrelin_test::Describe(want);
  }
}

INSTANTIATE_TEST_SUITE_P(Folds, OrrelinLayerTiling, ::testing::ValuesIn(kFolds),
                         [](const auto& info) { return std::string(info.param.name); });

// A layer one pixel wide folds every column onto column 0 (and a map one
// pixel wide every map column), instead of dividing by a span of 0.
TEST(OrrelinOnePixelAxes, FoldToPositionZero) {
  for (int tiling : {2, 3}) {
    SCOPED_TRACE("tiling " + std::to_string(tiling));
    auto fx = NewInstance();
    fx->SetThreads(1);
    auto input = Ramp(1, 4, render_host::Depth::k8);
    fx->SetInput(input);
    fx->SetLayer("Map Layer", Solid(1, 1, render_host::Depth::k8, kWhite8, kWhite16));
    fx->SetPopup("Map Behaviour", "Tile");
    fx->SetPopup("Layer Tiling", tiling);
    UsePath(*fx, Polyline({{0, 0}, {10.05, 0}}));  // moves content 5 columns right
    render_host::World output(1, 4, render_host::Depth::k8);
    ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &output), PF_Err_NONE);
    fx->accounting().EnableLog(true);
    ASSERT_EQ(fx->Command(PF_Cmd_RENDER, &output), PF_Err_NONE);
    const auto samples = Only(fx->accounting().TakeLog(), "subpixel_sample");
    ASSERT_EQ(samples.size(), 8u);
    for (size_t i = 0; i < samples.size(); i += 2) {
      EXPECT_EQ(samples[i].a, 0) << "map x";
      EXPECT_EQ(samples[i].b, 0) << "map y";
      EXPECT_EQ(samples[i + 1].a, 0) << "layer x";
    }
    EXPECT_TRUE(output == *input);
  }
}

// Where each pixel reads the map: a map 50 x 10 on a layer 100 x 4.
struct PlacementCase {
  const char* name;
  int behaviour;
  int x, y;
  PF_Fixed mx, my;
  PF_Fixed tolerance;
};

const PlacementCase kPlacements[] = {
    // Stretch: x * 65536 * 50 / 100, y * 65536 * 10 / 4.
    {"StretchColumn10", 1, 10, 1, 5 * 65536, 163840, 0},
    {"StretchColumn99", 1, 99, 3, 3244032, 491520, 0},
    // Center: x + (50 - 100) / 2, y + (10 - 4) / 2; column 10 reads -15.
    {"CenterColumn10", 3, 10, 1, -15 * 65536, 4 * 65536, 0},
    {"CenterColumn60", 3, 60, 2, 35 * 65536, 5 * 65536, 0},
    // Tile: period 49 across, 9 down; 60 -> 11.
    {"TileColumn10", 2, 10, 1, 10 * 65536, 65536, 0},
    {"TileColumn60", 2, 60, 3, 11 * 65536, 3 * 65536, 1},
};

class OrrelinMapPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OrrelinMapPlacement, PixelReadsTheMapWhereTheBehaviourPutsIt) {
  const PlacementCase c = GetParam();
  auto fx = NewInstance();
  fx->SetThreads(1);
  fx->SetInput(Ramp(100, 4, render_host::Depth::k8));
  fx->SetLayer("Map Layer", Solid(50, 10, render_host::Depth::k8, kWhite8, kWhite16));
  fx->SetPopup("Map Behaviour", c.behaviour);
  UsePath(*fx, Polyline({{0, 0}, {3.05, 0}}));
  render_host::World output(100, 4, render_host::Depth::k8);
  ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &output), PF_Err_NONE);
  fx->accounting().EnableLog(true);
  ASSERT_EQ(fx->Command(PF_Cmd_RENDER, &output), PF_Err_NONE);
  const auto samples = Only(fx->accounting().TakeLog(), "subpixel_sample");
  ASSERT_EQ(samples.size(), 2u * 100 * 4);
  // Serial, row by row: the map sample, then the layer sample, per pixel.
  const auto& map = samples[2 * static_cast<size_t>(c.y * 100 + c.x)];
  EXPECT_NEAR(map.a, c.mx, c.tolerance);
  EXPECT_NEAR(map.b, c.my, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, OrrelinMapPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// A stretched map with a dark left half and a white right half: the layer's
// left half lags behind, its right half moves the whole distance.
TEST(OrrelinMapPlacementRender, StretchedMapDecidesEachPixelsDistance) {
  auto fx = NewInstance();
  auto input = Ramp(24, 2, render_host::Depth::k8);
  fx->SetInput(input);
  auto map = std::make_shared<render_host::World>(12, 2, render_host::Depth::k8);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 12; ++x) map->At8(x, y) = x < 6 ? PF_Pixel{255, 0, 0, 0} : kWhite8;
  }
  fx->SetLayer("Map Layer", map);
  UsePath(*fx, Polyline({{2, 1}, {11.95, 1}}));
  render_host::World output;
  ASSERT_EQ(fx->Render(&output), PF_Err_NONE);
  // Column x reads map column x / 2: columns 0..10 black (2.475 pixels),
  // 12..22 white (4.95). Column 11 reads between black and white, column 23
  // between white and the map's edge: both left out.
  ExpectMoved<PF_Pixel>(output, *input, -2.475, 0, 1, [](int x, int) { return x >= 11; });
  ExpectMoved<PF_Pixel>(output, *input, -4.95, 0, 1, [](int x, int) { return x < 12 || x == 23; });
}

// A failing sample leaves its pixel as it was (transparent, as the host
// cleared it); the pass goes on and the render succeeds.
class OrrelinFailingSample : public ::testing::TestWithParam<std::tuple<int, render_host::Depth>> {
};

TEST_P(OrrelinFailingSample, LeavesItsPixelAndTheRestMoves) {
  const auto [which, depth] = GetParam();  // 1: the map sample, 2: the layer's
  auto fx = NewInstance();
  fx->SetThreads(1);
  auto input = Ramp(24, 3, depth);
  fx->SetInput(input);
  fx->SetLayer("Map Layer", Solid(24, 3, depth, kWhite8, kWhite16));
  UsePath(*fx, Polyline({{2, 1}, {11.95, 1}}));
  // Pixel (16, 1), index 40: its map sample is call 81, its layer sample 82.
  const char* sampler = depth == render_host::Depth::k8 ? "subpixel_sample" : "subpixel_sample16";
  fx->accounting().AddFault({sampler, static_cast<uint64_t>(80 + which), 7});
  render_host::World output;
  ASSERT_EQ(fx->Render(&output), PF_Err_NONE);
  const bool deep = depth == render_host::Depth::k16;
  EXPECT_TRUE(deep ? SamePixel(output.At16(16, 1), PF_Pixel16{})
                   : SamePixel(output.At8(16, 1), PF_Pixel{}));
  ExpectMovedAnyDepth(output, *input, -4.95, 0, 1, [](int x, int y) { return x == 16 && y == 1; });
}

INSTANTIATE_TEST_SUITE_P(Samples, OrrelinFailingSample,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(render_host::Depth::k8,
                                                              render_host::Depth::k16)));

// "Continue path" with an amount far past the end: the source position leaves
// the 32-bit 16.16 range and saturates instead of wrapping into the layer.
TEST(OrrelinFarPastTheEnd, SourcePositionSaturatesOutsideTheLayer) {
  auto fx = NewInstance();
  fx->SetThreads(1);
  fx->SetInput(Ramp(4, 2, render_host::Depth::k8));
  fx->SetLayer("Map Layer", Solid(4, 2, render_host::Depth::k8, kWhite8, kWhite16));
  fx->SetFloat("Displacement Amount", 100000);
  UsePath(*fx, Polyline({{0, 0}, {60, 0}}));  // 60 * 1000 pixels past the start
  render_host::World output(4, 2, render_host::Depth::k8);
  ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &output), PF_Err_NONE);
  fx->accounting().EnableLog(true);
  ASSERT_EQ(fx->Command(PF_Cmd_RENDER, &output), PF_Err_NONE);
  const auto samples = Only(fx->accounting().TakeLog(), "subpixel_sample");
  ASSERT_EQ(samples.size(), 16u);
  for (size_t i = 1; i < samples.size(); i += 2) EXPECT_EQ(samples[i].a, INT32_MIN);
  EXPECT_TRUE(output == render_host::World(4, 2, render_host::Depth::k8));
}

}  // namespace
