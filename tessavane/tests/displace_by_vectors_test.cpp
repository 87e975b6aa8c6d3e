// The displacement pass: mirror folding, smoothing, antialiasing weights and
// the truncated blend, on strips whose vectors are exact whole pixels, and a
// small 2-D scene checked tap by tap against the reference formulas.
#include "test_support.h"

namespace tessavane_test {
namespace {

// A strip one pixel high (or, transposed, one pixel wide) of n pixels. The
// map is (n + 2) x 3 under Center, transparent but for its middle row, whose
// cells are opaque white ('W') or transparent ('.'). A pixel's stencil then
// sees luminance only at its two neighbours along the strip, so with the
// amount chosen below its vector is exactly -k, 0 or +k pixels.
struct Strip {
  int w = 0, h = 0;
  render_host::Depth depth = render_host::Depth::k8;
  std::shared_ptr<render_host::World> input, map;
  double amount = 0.0;
};

Strip MakeStrip(const std::string& cells, const std::vector<int>& reds, render_host::Depth depth,
                bool vertical, double k) {
  Strip s;
  const int n = static_cast<int>(reds.size());
  s.depth = depth;
  s.w = vertical ? 1 : n;
  s.h = vertical ? n : 1;
  s.input = std::make_shared<render_host::World>(s.w, s.h, depth);
  s.map = std::make_shared<render_host::World>(vertical ? 3 : n + 2, vertical ? n + 2 : 3, depth);
  const bool deep = depth == render_host::Depth::k16;
  for (int i = 0; i < n; ++i) {
    const int x = vertical ? 0 : i, y = vertical ? i : 0;
    if (deep) {
      s.input->At16(x, y) = P16(32768, reds[i], 70 * i + 30, 20000 - 900 * i);
    } else {
      s.input->At8(x, y) = P8(255, reds[i], 7 * i + 3, 200 - 9 * i);
    }
  }
  for (int i = 0; i < n + 2; ++i) {
    if (cells[i] != 'W') continue;
    const int x = vertical ? 1 : i, y = vertical ? i : 1;
    if (deep) {
      s.map->At16(x, y) = P16(32768, 32768, 32768, 32768);
    } else {
      s.map->At8(x, y) = P8(255, 255, 255, 255);
    }
  }
  const double white =
      deep ? Luminance(P16(32768, 32768, 32768, 32768)) : Luminance(P8(255, 255, 255, 255));
  s.amount = ExactAmount(white, k, deep);
  return s;
}

struct Rendered {
  PF_Err err = PF_Err_NONE;
  render_host::World out;
  std::vector<Position> samples;
};

Rendered RenderStrip(const Strip& s, bool high, bool antialias, int smoothing,
                     const std::vector<render_host::Fault>& faults = {}) {
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(s.input);
  effect.SetLayer("Map Layer", s.map);
  effect.SetFloat("Displacement Amount", s.amount);
  effect.SetPopup("Map Behaviour", "Center");
  effect.SetQuality(high);
  effect.SetCheckbox("Antialiasing", antialias);
  effect.SetPopup("Smooth Map Layer", smoothing);
  effect.SetThreads(1);
  effect.accounting().ResetCounts();
  for (const render_host::Fault& f : faults) effect.accounting().AddFault(f);
  effect.accounting().EnableLog(true);
  Rendered r;
  r.err = effect.Render(&r.out);
  r.samples = SamplerPositions(effect.accounting().TakeLog());
  return r;
}

int RedAt(const render_host::World& w, int i) {
  const int x = w.width() == 1 ? 0 : i, y = w.width() == 1 ? i : 0;
  return w.depth() == render_host::Depth::k16 ? w.At16(x, y).red : w.At8(x, y).red;
}

size_t PassOneSamples(const render_host::World& map, int w, int h) {
  size_t n = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      n += SampleCount(map, StencilCentre(x, w, 1), StencilCentre(y, h, 1));
  }
  return n;
}

// The whole render by the reference formulas: every pass-2 sampler position
// in order, and every output pixel.
void ExpectReferenceRender(const Strip& s, const Rendered& r, bool high, bool antialias,
                           int smoothing, double angle = 0.0) {
  VectorSettings settings;
  settings.amount = s.amount;
  settings.angle = angle;
  const std::vector<Vec> field = ReferenceField(*s.map, s.w, s.h, 1, settings);
  const int radius = (smoothing >= 2 && smoothing <= 5) ? smoothing - 1 : 0;
  size_t at = PassOneSamples(*s.map, s.w, s.h);
  for (int y = 0; y < s.h; ++y) {
    for (int x = 0; x < s.w; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel (" << x << ", " << y << ")");
      const Displacement d = ReferenceDisplacement(field, s.w, s.h, x, y, high, antialias, radius);
      ASSERT_LE(at + d.taps.size(), r.samples.size());
      const std::vector<Position> got(
          r.samples.begin() + static_cast<ptrdiff_t>(at),
          r.samples.begin() + static_cast<ptrdiff_t>(at + d.taps.size()));
      EXPECT_EQ(got, d.taps);
      at += d.taps.size();
      if (s.depth == render_host::Depth::k8) {
        const PF_Pixel want = Blend<PF_Pixel>(
            d, [&](Position p) { return HostSample<PF_Pixel>(*s.input, p.x, p.y); });
        EXPECT_EQ(r.out.At8(x, y), want);
      } else {
        const PF_Pixel16 want = Blend<PF_Pixel16>(
            d, [&](Position p) { return HostSample<PF_Pixel16>(*s.input, p.x, p.y); });
        EXPECT_EQ(r.out.At16(x, y), want);
      }
    }
  }
  EXPECT_EQ(at, r.samples.size());
}

const std::vector<int> kReds8 = {10, 20, 33, 47, 60, 91};
const std::vector<int> kReds16 = {1000, 2001, 3300, 4700, 6000, 9100};

// Pattern A gives the vectors (-k, -k, 0, 0, +k, +k); pattern B (0, 0, +k, 0, -k, -k).
constexpr char kPatternA[] = ".W....W.";
constexpr char kPatternB[] = "....W...";

struct StripCase {
  const char* name;
  const char* cells;
  bool deep;
  bool vertical;
  double k;
  bool high, antialias;
  int smoothing;
  std::vector<std::pair<int, int>> reds;  // (pixel, red) worked out by hand
  size_t passTwoSamples;
};

class TessavaneStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(TessavaneStrip, DisplacesAsWorkedOutByHand) {
  const StripCase& c = GetParam();
  const Strip s =
      MakeStrip(c.cells, c.deep ? kReds16 : kReds8,
                c.deep ? render_host::Depth::k16 : render_host::Depth::k8, c.vertical, c.k);
  const Rendered r = RenderStrip(s, c.high, c.antialias, c.smoothing);
  ASSERT_EQ(r.err, PF_Err_NONE);
  for (const auto& [pixel, red] : c.reds) {
    EXPECT_EQ(RedAt(r.out, pixel), red) << "pixel " << pixel;
  }
  EXPECT_EQ(r.samples.size() - PassOneSamples(*s.map, s.w, s.h), c.passTwoSamples);
  ExpectReferenceRender(s, r, c.high, c.antialias, c.smoothing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TessavaneStrip,
    ::testing::Values(
        // Low quality: one sample each. |1 - 3| = 2; 4 + 3 = 7 is 2 past the
        // last column 5, so column 3; 8 gives column 2.
        StripCase{"FoldLow",
                  kPatternA,
                  false,
                  false,
                  3,
                  false,
                  true,
                  5,
                  {{0, 47}, {1, 33}, {2, 33}, {3, 47}, {4, 47}, {5, 33}},
                  6},
        // 12 = 2 * 5 + 2 samples column 2; 11 column 1; 16 = 3 * 5 + 1 folds
        // back to column 4, 17 to column 3.
        StripCase{"FoldFar",
                  kPatternA,
                  false,
                  false,
                  12,
                  false,
                  false,
                  1,
                  {{0, 33}, {1, 20}, {4, 60}, {5, 47}},
                  6},
        StripCase{"FoldFarVertical",
                  kPatternA,
                  false,
                  true,
                  12,
                  false,
                  false,
                  1,
                  {{0, 33}, {1, 20}, {4, 60}, {5, 47}},
                  6},
        // 3x3 smoothing without antialiasing: pixel 0 takes its neighbour's
        // -3 (column 3); pixel 1 averages -3 and 0, source 0.5: (10 + 20) / 2;
        // pixel 3 averages 0 and 3, source 4.5: (60 + 91) / 2 = 75.5, which the
        // sampler rounds to 76; pixel 5 takes pixel 4's +3, 8 folds to column 2.
        StripCase{"Smoothed",
                  kPatternA,
                  false,
                  false,
                  3,
                  true,
                  false,
                  2,
                  {{0, 47}, {1, 15}, {2, 15}, {3, 76}, {5, 33}},
                  6},
        // Low quality ignores smoothing and antialiasing.
        StripCase{"LowIgnoresEnhancing",
                  kPatternA,
                  false,
                  false,
                  3,
                  false,
                  true,
                  5,
                  {{0, 47}, {1, 33}},
                  6},
        // Antialiasing, no smoothing. Pixel 0: its only neighbour has the same
        // vector, zero spread, the centre tap (column 3) though nine taps are
        // fetched. Pixel 4: spread 0.3, source 3: (4*47 + 0.6*60 + 0.6*33) / 5.2
        // = 46.88, stored as 46. Pixels 2 and 3 have zero vectors: one sample.
        StripCase{"AntialiasSpread",
                  kPatternA,
                  false,
                  false,
                  3,
                  true,
                  true,
                  1,
                  {{0, 47}, {2, 33}, {3, 47}, {4, 46}, {5, 33}},
                  9 + 9 + 1 + 1 + 9 + 9},
        // Full spread (differences of 12): pixel 1 samples column 1 and
        // blends (4*20 + 2*33 + 2*10) / 8 = 20.75, truncated to 20.
        StripCase{"AntialiasTruncates",
                  kPatternA,
                  false,
                  false,
                  12,
                  true,
                  true,
                  1,
                  {{1, 20}},
                  9 + 9 + 1 + 1 + 9 + 9},
        StripCase{"AntialiasTruncatesVertical",
                  kPatternA,
                  false,
                  true,
                  12,
                  true,
                  true,
                  1,
                  {{1, 20}},
                  9 + 9 + 1 + 1 + 9 + 9},
        // 16 bits: (4*2001 + 2*3300 + 2*1000) / 8 = 2075.5, stored as 2075.
        StripCase{"AntialiasTruncates16",
                  kPatternA,
                  true,
                  false,
                  12,
                  true,
                  true,
                  1,
                  {{1, 2075}},
                  9 + 9 + 1 + 1 + 9 + 9},
        // Pattern B with 3x3 smoothing and antialiasing: pixel 2 (+3) has only
        // still neighbours, so it is not displaced and takes one plain sample;
        // pixel 3 averages +3 and -3 to zero likewise; pixel 0 takes pixel 1's
        // zero. Pixels 1, 4 and 5 average to +-1.5 and take nine taps.
        StripCase{"StillNeighbours",
                  kPatternB,
                  false,
                  false,
                  3,
                  true,
                  true,
                  2,
                  {{0, 10}, {2, 33}, {3, 47}},
                  1 + 9 + 1 + 1 + 9 + 9}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A failed tap --------------------------------------------------------------

TEST(TessavaneDisplace, FailedTapLeavesTheRestToTheScratchPixel) {
  // Full spread at pixel 1 (taps: column 1, 2, 0, then the same three again
  // for the rows and diagonals of a one-row strip).
  const Strip s = MakeStrip(kPatternA, kReds8, render_host::Depth::k8, false, 12);
  const uint64_t pass1 = PassOneSamples(*s.map, s.w, s.h);
  const uint64_t pixel1 = pass1 + 9;  // pixel 0 took nine taps before it
  struct Case {
    uint64_t failingTap;
    PF_Pixel expected;
  };
  // The first tap fails: the scratch pixel is still transparent black.
  // The third fails: taps 3..9 repeat tap 2 (column 2), so the blend is
  // (4 * column 1 + 4 * column 2) / 8 per channel: red (80 + 132) / 8 = 26.5 -> 26.
  const PF_Pixel c1 = s.input->At8(1, 0), c2 = s.input->At8(2, 0);
  auto blend = [&](int a1, int a2) { return static_cast<int>((4.0 * a1 + 4.0 * a2) / 8.0); };
  const PF_Pixel third = P8(blend(c1.alpha, c2.alpha), blend(c1.red, c2.red),
                            blend(c1.green, c2.green), blend(c1.blue, c2.blue));
  ASSERT_EQ(third.red, 26);
  for (const Case c : {Case{1, P8(0, 0, 0, 0)}, Case{3, third}}) {
    SCOPED_TRACE(c.failingTap);
    const Rendered r = RenderStrip(
        s, true, true, 1, {render_host::Fault{"subpixel_sample", pixel1 + c.failingTap, 29}});
    EXPECT_EQ(r.err, 29);
    EXPECT_EQ(r.samples.size(), pixel1 + c.failingTap);
    EXPECT_EQ(r.out.At8(1, 0), c.expected);
  }
}

// ---- One pixel --------------------------------------------------------------------

TEST(TessavaneDisplace, OnePixelLayerKeepsItsPixel) {
  // A 1 x 1 layer: no neighbour for smoothing, and both folds have span 0.
  auto input = std::make_shared<render_host::World>(1, 1, render_host::Depth::k8);
  input->At8(0, 0) = P8(200, 11, 22, 33);
  auto map = std::make_shared<render_host::World>(3, 3, render_host::Depth::k8);
  map->At8(2, 1) = P8(255, 255, 255, 255);
  map->At8(1, 2) = P8(255, 255, 255, 255);
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(input);
  effect.SetLayer("Map Layer", map);
  effect.SetPopup("Map Behaviour", "Center");
  effect.SetCheckbox("Antialiasing", true);
  effect.SetPopup("Smooth Map Layer", "9x9");
  effect.SetThreads(1);
  effect.accounting().EnableLog(true);
  render_host::World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  const std::vector<Position> samples = SamplerPositions(effect.accounting().TakeLog());
  // Nine vector samples, then nine taps, all on the one pixel but the
  // stencil's.
  ASSERT_EQ(samples.size(), 18u);
  for (size_t i = 9; i < 18; ++i) EXPECT_EQ(samples[i], (Position{0, 0}));
  EXPECT_EQ(out.At8(0, 0), input->At8(0, 0));
}

// ---- A 2-D scene, tap by tap --------------------------------------------------------

struct SceneCase {
  const char* name;
  bool deep;
  bool high, antialias;
  int smoothing;
  double amount;
  double angleDegrees;
};

class TessavaneScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(TessavaneScene, EveryTapAndPixelMatchesTheReference) {
  const SceneCase& c = GetParam();
  const render_host::Depth depth = c.deep ? render_host::Depth::k16 : render_host::Depth::k8;
  Strip s;
  s.w = 6;
  s.h = 5;
  s.depth = depth;
  s.input = Numbered(6, 5, depth);
  s.map = std::make_shared<render_host::World>(8, 7, depth);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int v = (x * 37 + y * 91 + x * y * 13) % 256;
      const int a = (x + 2 * y) % 5 == 0 ? 0 : 255;
      if (c.deep) {
        s.map->At16(x, y) = P16(a * 128, v * 128, (255 - v) * 128, (v * 3 % 256) * 128);
      } else {
        s.map->At8(x, y) = P8(a, v, 255 - v, v * 3 % 256);
      }
    }
  }
  s.amount = c.amount;
  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(s.input);
  effect.SetLayer("Map Layer", s.map);
  effect.SetFloat("Displacement Amount", s.amount);
  effect.SetAngle("Angle", c.angleDegrees);
  effect.SetPopup("Map Behaviour", "Center");
  effect.SetQuality(c.high);
  effect.SetCheckbox("Antialiasing", c.antialias);
  effect.SetPopup("Smooth Map Layer", c.smoothing);
  effect.SetThreads(1);
  effect.accounting().EnableLog(true);
  Rendered r;
  r.err = effect.Render(&r.out);
  r.samples = SamplerPositions(effect.accounting().TakeLog());
  ASSERT_EQ(r.err, PF_Err_NONE);
  const double angle =
      (static_cast<double>(static_cast<int32_t>(c.angleDegrees * 65536)) * 1.52587890625e-05) *
      0.017453292519943295;
  ExpectReferenceRender(s, r, c.high, c.antialias, c.smoothing, angle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TessavaneScene,
    ::testing::Values(SceneCase{"Low8", false, false, true, 5, 7.5, 0},
                      SceneCase{"Defaults8", false, true, false, 2, 50.0, 0},
                      SceneCase{"Smooth5Antialias8", false, true, true, 3, 9.0, 0},
                      SceneCase{"Smooth9Antialias8", false, true, true, 5, 23.0, 35},
                      SceneCase{"AntialiasOnly8", false, true, true, 1, 4.0, 0},
                      SceneCase{"Smooth7Antialias16", true, true, true, 4, 12.0, -60},
                      SceneCase{"AntialiasOnly16", true, true, true, 1, 3.0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavane_test
