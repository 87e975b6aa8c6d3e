// The vector pass: the field it writes, its sampler positions and call
// counts, on tiny worlds whose expected vectors are worked out by hand or by
// the reference formulas of the support header.
#include "test_support.h"

namespace tessavane_test {
namespace {

constexpr PF_Pixel kBlack8{255, 0, 0, 0};
constexpr PF_Pixel kWhite8{255, 255, 255, 255};
constexpr PF_Pixel16 kBlack16{32768, 0, 0, 0};
constexpr PF_Pixel16 kWhite16{32768, 32768, 32768, 32768};

// One frame sent as single commands, so that the field can be read before
// frame setdown frees it.
struct FieldRender {
  PF_Err err = PF_Err_NONE;
  std::vector<Vec> field;
  render_host::World out;
  std::vector<render_host::Accounting::Entry> log;
};

FieldRender RenderField(render_host::EffectInstance& effect, int w, int h,
                        render_host::Depth depth) {
  FieldRender r;
  r.out = render_host::World(w, h, depth);
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETUP, &r.out), PF_Err_NONE);
  effect.accounting().ResetCounts();
  effect.accounting().EnableLog(true);
  r.err = effect.Command(PF_Cmd_RENDER, &r.out);
  r.log = effect.accounting().TakeLog();
  effect.accounting().EnableLog(false);
  tessavane::VectorFieldHeader* header = tessavane::FieldHeader(effect.outData().frame_data);
  if (header != nullptr && header->count >= static_cast<uint64_t>(w) * h) {
    const double* e = tessavane::FieldElements(header);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
      r.field.push_back(Vec{e[2 * i], e[2 * i + 1]});
  }
  EXPECT_EQ(effect.Command(PF_Cmd_FRAME_SETDOWN, &r.out), PF_Err_NONE);
  return r;
}

std::unique_ptr<render_host::EffectInstance> Serial(std::shared_ptr<render_host::World> input,
                                                    std::shared_ptr<render_host::World> map) {
  auto effect = std::make_unique<render_host::EffectInstance>(Tessavane());
  effect->SetInput(std::move(input));
  effect->SetLayer("Map Layer", std::move(map));
  effect->SetThreads(1);
  return effect;
}

template <class Pixel>
std::shared_ptr<render_host::World> Filled(int w, int h, render_host::Depth depth, Pixel p) {
  auto world = std::make_shared<render_host::World>(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
        world->At8(x, y) = p;
      } else {
        world->At16(x, y) = p;
      }
    }
  }
  return world;
}

// ---- Flat and transparent maps -----------------------------------------------

struct FlatCase {
  const char* name;
  render_host::Depth depth;
  bool transparent;
};

class TessavaneFlatMap : public ::testing::TestWithParam<FlatCase> {};

TEST_P(TessavaneFlatMap, GivesZeroVectorsWithEightSamplesAndNoTrigonometry) {
  const FlatCase& c = GetParam();
  const int w = 5, h = 4, n = w * h;
  const bool deep = c.depth == render_host::Depth::k16;
  std::shared_ptr<render_host::World> map =
      deep ? Filled(w, h, c.depth,
                    c.transparent ? P16(0, 30000, 100, 7000) : P16(32768, 9000, 9000, 9000))
           : Filled(w, h, c.depth, c.transparent ? P8(0, 200, 10, 90) : P8(255, 77, 77, 77));
  auto input = Numbered(w, h, c.depth);
  auto effect = Serial(input, map);
  effect->SetAngle("Angle", 30.0);
  const FieldRender r = RenderField(*effect, w, h, c.depth);
  ASSERT_EQ(r.err, PF_Err_NONE);
  ASSERT_EQ(r.field.size(), static_cast<size_t>(n));
  for (const Vec& v : r.field) {
    EXPECT_EQ(v.dx, 0.0);
    EXPECT_EQ(v.dy, 0.0);
  }
  // Eight samples per pixel in pass 1, one plain sample per pixel in pass 2.
  const char* sampler = deep ? "subpixel_sample16" : "subpixel_sample";
  EXPECT_EQ(effect->accounting().Calls(sampler), static_cast<uint64_t>(9 * n));
  EXPECT_EQ(effect->accounting().Calls("ansi.cos"), 0u);
  EXPECT_EQ(effect->accounting().Calls("ansi.sin"), 0u);
  // Zero vectors sample every pixel at its own place: the output is the input.
  EXPECT_TRUE(r.out == *input);
}

INSTANTIATE_TEST_SUITE_P(Maps, TessavaneFlatMap,
                         ::testing::Values(FlatCase{"Flat8", render_host::Depth::k8, false},
                                           FlatCase{"Transparent8", render_host::Depth::k8, true},
                                           FlatCase{"Flat16", render_host::Depth::k16, false},
                                           FlatCase{"Transparent16", render_host::Depth::k16,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The gradient, the centre weight, rotation, aspect and offset ---------------

// A 5 x 5 map of black with white columns; pixel (2, 2) looks at columns 1..3.
std::shared_ptr<render_host::World> Columns(render_host::Depth depth,
                                            std::initializer_list<int> white) {
  auto map = depth == render_host::Depth::k8 ? Filled(5, 5, depth, kBlack8)
                                             : Filled(5, 5, depth, kBlack16);
  for (int x : white) {
    for (int y = 0; y < 5; ++y) {
      if (depth == render_host::Depth::k8) {
        map->At8(x, y) = kWhite8;
      } else {
        map->At16(x, y) = kWhite16;
      }
    }
  }
  return map;
}

struct GradientCase {
  const char* name;
  render_host::Depth depth;
  std::vector<int> whiteColumns;
  double amount;
  double angleDegrees;
  PF_RationalScale aspect;
  double offsetRight;  // pixels right of the Offset point's default
  Vec expected;        // element of pixel (2, 2), by hand
  double tolerance;
};

class TessavaneGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(TessavaneGradient, CentrePixelAndWholeFieldMatchTheReference) {
  const GradientCase& c = GetParam();
  auto map = Columns(c.depth, {});
  for (int x : c.whiteColumns) {
    for (int y = 0; y < 5; ++y) {
      if (c.depth == render_host::Depth::k8) {
        map->At8(x, y) = kWhite8;
      } else {
        map->At16(x, y) = kWhite16;
      }
    }
  }
  auto effect = Serial(Numbered(5, 5, c.depth), map);
  effect->SetFloat("Displacement Amount", c.amount);
  effect->SetAngle("Angle", c.angleDegrees);
  effect->SetPixelAspect(c.aspect);
  effect->SetPoint("Offset", 2.5 + c.offsetRight, 2.5);
  const FieldRender r = RenderField(*effect, 5, 5, c.depth);
  ASSERT_EQ(r.err, PF_Err_NONE);
  ASSERT_EQ(r.field.size(), 25u);

  const Vec centre = r.field[2 * 5 + 2];
  EXPECT_NEAR(centre.dx, c.expected.dx, c.tolerance);
  EXPECT_NEAR(centre.dy, c.expected.dy, c.tolerance);

  // Every element, exactly, against the formulas in their order.
  VectorSettings s;
  s.amount = c.amount;
  s.angle =
      (static_cast<double>(static_cast<int32_t>(c.angleDegrees * 65536)) * 1.52587890625e-05) *
      0.017453292519943295;
  s.aspect = static_cast<double>(c.aspect.num) / c.aspect.den;
  s.offsetX = c.offsetRight / 100.0;
  const std::vector<Vec> expected = ReferenceField(*map, 5, 5, 0, s);
  uint64_t rotated = 0;
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.field[i].dx, expected[i].dx);
    EXPECT_EQ(r.field[i].dy, expected[i].dy);
    if (expected[i].dx != 0.0 || expected[i].dy != 0.0) ++rotated;
  }
  // Trigonometry only for a non-zero angle, once per pixel with a gradient.
  EXPECT_EQ(effect->accounting().Calls("ansi.cos"), c.angleDegrees != 0.0 ? rotated : 0u);
  EXPECT_EQ(effect->accounting().Calls("ansi.sin"), c.angleDegrees != 0.0 ? rotated : 0u);
}

const PF_RationalScale kSquare{1, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, TessavaneGradient,
    ::testing::Values(
        // The three right-hand samples white: (amount, 0).
        GradientCase{
            "ThreeWhite8", render_host::Depth::k8, {3}, 50.0, 0, kSquare, 0, {50.0, 0.0}, 1e-9},
        GradientCase{
            "ThreeWhite16", render_host::Depth::k16, {3}, 50.0, 0, kSquare, 0, {50.0, 0.0}, 1e-9},
        // The centre column white as well: the vector is reversed.
        GradientCase{"CentreWhite8",
                     render_host::Depth::k8,
                     {2, 3},
                     50.0,
                     0,
                     kSquare,
                     0,
                     {-50.0, 0.0},
                     1e-9},
        GradientCase{"CentreWhite16",
                     render_host::Depth::k16,
                     {2, 3},
                     50.0,
                     0,
                     kSquare,
                     0,
                     {-50.0, 0.0},
                     1e-9},
        // A quarter turn takes (1, 0) to (0, 1).
        GradientCase{
            "QuarterTurn", render_host::Depth::k8, {3}, 8.0, 90, kSquare, 0, {0.0, 8.0}, 1e-9},
        // The pixel aspect ratio scales the horizontal component only.
        GradientCase{"WidePixels",
                     render_host::Depth::k8,
                     {3},
                     10.0,
                     0,
                     PF_RationalScale{2, 1},
                     0,
                     {20.0, 0.0},
                     1e-9},
        // Offset 100 pixels right of its default: the whole-pixel part
        // times 1 comes off.
        GradientCase{
            "Offset5.3", render_host::Depth::k8, {3}, 5.3, 0, kSquare, 100, {0.3, 0.0}, 1e-9},
        GradientCase{"OffsetMinus5.3",
                     render_host::Depth::k8,
                     {3},
                     -5.3,
                     0,
                     kSquare,
                     100,
                     {-10.3, 0.0},
                     1e-9},
        GradientCase{
            "Offset0.7", render_host::Depth::k8, {3}, 0.7, 0, kSquare, 100, {0.7, 0.0}, 1e-9}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == '.') ch = '_';
      }
      return name;
    });

TEST(TessavaneVectors, HalfMaximumCentreGivesZeroDespiteTheGradient) {
  // (0.299 * 1 + 0.587 * 173) + 0.114 * 225 is 127.5 exactly: c = 0.5.
  auto map = Columns(render_host::Depth::k8, {3});
  map->At8(2, 2) = P8(255, 1, 173, 225);
  auto effect = Serial(Numbered(5, 5, render_host::Depth::k8), map);
  const FieldRender r = RenderField(*effect, 5, 5, render_host::Depth::k8);
  ASSERT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.field[12].dx, 0.0);
  EXPECT_EQ(r.field[12].dy, 0.0);
  // The gradient was not zero: pixel 12 took nine samples, the last at its centre.
  const std::vector<Position> samples = SamplerPositions(r.log);
  size_t first = 0;
  for (int p = 0; p < 12; ++p) {
    first += SampleCount(*map, StencilCentre(p % 5, 5, 0), StencilCentre(p / 5, 5, 0));
  }
  ASSERT_EQ(SampleCount(*map, 2, 2), 9);
  ASSERT_LT(first + 8, samples.size());
  EXPECT_EQ(samples[first], (Position{int64_t{3} * 65536, int64_t{2} * 65536}));
  EXPECT_EQ(samples[first + 8], (Position{int64_t{2} * 65536, int64_t{2} * 65536}));
}

// ---- A failed sample: later samples reuse the buffer -----------------------------

TEST(TessavaneVectors, FailedSampleStopsSamplingAndReusesTheBuffer) {
  // Pixel (0, 0) is the first; its stencil is centred on map pixel (1, 1).
  auto map = std::make_shared<render_host::World>(*Numbered(5, 5, render_host::Depth::k8));
  for (int failAt : {1, 3, 9}) {
    SCOPED_TRACE(failAt);
    auto effect = Serial(Numbered(5, 5, render_host::Depth::k8), map);
    effect->accounting().AddFault(
        render_host::Fault{"subpixel_sample", static_cast<uint64_t>(failAt), 41});
    const FieldRender r = RenderField(*effect, 5, 5, render_host::Depth::k8);
    EXPECT_EQ(r.err, 41);
    EXPECT_EQ(effect->accounting().Calls("subpixel_sample"), static_cast<uint64_t>(failAt));
    EXPECT_EQ(effect->accounting().Calls("iterate8"), 1u);
    ASSERT_FALSE(r.field.empty());

    // The nine luminances in call order, those from the failed call on
    // repeating the last one fetched (nothing before the first: zero).
    const int offsets[9][2] = {{1, 0},   {-1, 0}, {0, 1},  {0, -1}, {1, 1},
                               {-1, -1}, {-1, 1}, {1, -1}, {0, 0}};
    double l[9];
    double last = 0.0;
    for (int k = 0; k < 9; ++k) {
      if (k + 1 < failAt) last = Luminance(map->At8(1 + offsets[k][0], 1 + offsets[k][1]));
      l[k] = last;
    }
    const double gx = l[0] - l[1] + l[4] / kDiag - l[5] / kDiag - l[6] / kDiag + l[7] / kDiag;
    const double gy = l[2] - l[3] + l[4] / kDiag - l[5] / kDiag + l[6] / kDiag - l[7] / kDiag;
    Vec expected;
    if (gx != 0.0 || gy != 0.0) {
      const double ax = (((50.0 * gx) / 255.0) / kNorm) / 255.0;
      const double ay = (((50.0 * gy) / 255.0) / kNorm) / 255.0;
      const double c = (l[8] / 255.0) / 255.0;
      expected = Vec{ax + (c * ax) * -2.0, ay + (c * ay) * -2.0};
    }
    EXPECT_EQ(r.field[0].dx, expected.dx);
    EXPECT_EQ(r.field[0].dy, expected.dy);
  }
}

// ---- Where the stencil lies --------------------------------------------------------

struct StencilCase {
  const char* name;
  int behaviour;  // popup index
  int w, h, mapW, mapH;
  PF_RationalScale downsample;
  int x, y;        // the pixel, in the render's world
  int64_t xf, yf;  // its stencil centre, 16.16, by hand
  int64_t dx, dy;  // its step
};

class TessavaneStencil : public ::testing::TestWithParam<StencilCase> {};

TEST_P(TessavaneStencil, EightSamplesInTheirOrder) {
  const StencilCase& c = GetParam();
  // A transparent map: every gradient is zero, every pixel takes 8 samples.
  auto map = Filled(c.mapW, c.mapH, render_host::Depth::k8, P8(0, 50, 60, 70));
  auto effect = Serial(Numbered(c.w, c.h, render_host::Depth::k8), map);
  effect->SetPopup("Map Behaviour", c.behaviour);
  effect->SetDownsample(c.downsample, c.downsample);
  render_host::World out;
  effect->accounting().EnableLog(true);
  ASSERT_EQ(effect->Render(&out), PF_Err_NONE);
  const std::vector<Position> samples = SamplerPositions(effect->accounting().TakeLog());
  const int w = out.width(), h = out.height();
  ASSERT_EQ(samples.size(), static_cast<size_t>(9 * w * h));
  const size_t first = 8 * static_cast<size_t>(c.y * w + c.x);
  const std::vector<Position> expected = {{c.xf + c.dx, c.yf},        {c.xf - c.dx, c.yf},
                                          {c.xf, c.yf + c.dy},        {c.xf, c.yf - c.dy},
                                          {c.xf + c.dx, c.yf + c.dy}, {c.xf - c.dx, c.yf - c.dy},
                                          {c.xf - c.dx, c.yf + c.dy}, {c.xf + c.dx, c.yf - c.dy}};
  const std::vector<Position> got(samples.begin() + static_cast<ptrdiff_t>(first),
                                  samples.begin() + static_cast<ptrdiff_t>(first + 8));
  EXPECT_EQ(got, expected);
}

constexpr int64_t kOne = 65536;
const PF_RationalScale kFull{1, 1};
const PF_RationalScale kHalf{1, 2};

INSTANTIATE_TEST_SUITE_P(
    Cases, TessavaneStencil,
    ::testing::Values(
        // Same size: one to one; border pixels look one step inward.
        StencilCase{"StretchInner", 1, 5, 4, 5, 4, kFull, 2, 1, 2 * kOne, 1 * kOne, kOne, kOne},
        StencilCase{"StretchTopLeft", 1, 5, 4, 5, 4, kFull, 0, 0, 1 * kOne, 1 * kOne, kOne, kOne},
        StencilCase{"StretchBottomRight", 1, 5, 4, 5, 4, kFull, 4, 3, 3 * kOne, 2 * kOne, kOne,
                    kOne},
        // A map twice the size: position 2x, two map pixels per step.
        StencilCase{"StretchDouble", 1, 3, 3, 6, 6, kFull, 1, 1, 2 * kOne, 2 * kOne, 2 * kOne,
                    2 * kOne},
        StencilCase{"StretchDoubleCorner", 1, 3, 3, 6, 6, kFull, 2, 0, 2 * kOne, 2 * kOne, 2 * kOne,
                    2 * kOne},
        // 4 over 3: trunc(65536 * 4 / 3) = 87381 for both position and step.
        StencilCase{"StretchThird", 1, 3, 3, 4, 4, kFull, 1, 1, 87381, 87381, 87381, 87381},
        // Tile with a 10-wide map: period 9.
        StencilCase{"TileColumn9", 2, 20, 3, 10, 3, kFull, 9, 1, 9 * kOne, kOne, kOne, kOne},
        StencilCase{"TileColumn10", 2, 20, 3, 10, 3, kFull, 10, 1, 1 * kOne, kOne, kOne, kOne},
        StencilCase{"TileColumn18", 2, 20, 3, 10, 3, kFull, 18, 1, 0, kOne, kOne, kOne},
        // Center with a smaller map: the stencil leaves the map.
        StencilCase{"CenterSmallMap", 3, 6, 4, 2, 2, kFull, 1, 1, -1 * kOne, 0, kOne, kOne},
        StencilCase{"CenterSmallMapCorner", 3, 6, 4, 2, 2, kFull, 0, 0, -1 * kOne, 0, kOne, kOne},
        // Center with one more map pixel: half-pixel positions.
        StencilCase{"CenterHalf", 3, 3, 3, 4, 4, kFull, 1, 1, 98304, 98304, kOne, kOne},
        // A layer one pixel wide: both shifts apply and cancel.
        StencilCase{"OnePixelWide", 1, 1, 3, 1, 3, kFull, 0, 1, 0, kOne, kOne, kOne},
        // Half resolution: an 8 x 6 layer and map render at 4 x 3, steps of half a pixel.
        StencilCase{"HalfTile", 2, 8, 6, 8, 6, kHalf, 1, 1, kOne, kOne, kOne / 2, kOne / 2},
        StencilCase{"HalfTileCorner", 2, 8, 6, 8, 6, kHalf, 0, 0, kOne / 2, kOne / 2, kOne / 2,
                    kOne / 2},
        StencilCase{"HalfCenter", 3, 8, 6, 8, 6, kHalf, 2, 1, 2 * kOne, kOne, kOne / 2, kOne / 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sampler calls per pixel -----------------------------------------------------

TEST(TessavaneVectors, NineSamplesWhereTheGradientIsNotZero) {
  auto map = Numbered(5, 4, render_host::Depth::k8);
  auto effect = Serial(Numbered(5, 4, render_host::Depth::k8), map);
  effect->SetQuality(false);
  const FieldRender r = RenderField(*effect, 5, 4, render_host::Depth::k8);
  ASSERT_EQ(r.err, PF_Err_NONE);
  const std::vector<Vec> expected = ReferenceField(*map, 5, 4, 0, VectorSettings{});
  uint64_t pass1 = 0;
  for (const Vec& v : expected) pass1 += (v.dx != 0.0 || v.dy != 0.0) ? 9 : 8;
  EXPECT_EQ(pass1, 9u * 20);
  // Low quality: one sample per pixel in pass 2.
  EXPECT_EQ(effect->accounting().Calls("subpixel_sample"), pass1 + 20);
}

}  // namespace
}  // namespace tessavane_test
