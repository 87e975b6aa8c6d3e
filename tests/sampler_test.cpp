// subpixel_sample and subpixel_sample16 against hand-computed values and a
// slow scalar reference of the integer bilinear rule; subpixel_sample_float
// against the 16-bit sampler on the 16-bit grid, and beyond 0..1.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>

#include "test_support.h"

namespace render_host::test {
namespace {

constexpr PF_Fixed F(double px) { return static_cast<PF_Fixed>(px * 65536.0); }

// The reference: each of the four taps weighted separately, floor division
// done on 64-bit integers, a tap outside the world read as zero.
template <class Pixel>
Pixel Reference(const World& w, PF_Fixed x, PF_Fixed y) {
  auto floorDiv = [](int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); };
  const int64_t ix = floorDiv(x), iy = floorDiv(y);
  const uint64_t fx = static_cast<uint64_t>(x - ix * 65536);
  const uint64_t fy = static_cast<uint64_t>(y - iy * 65536);
  uint64_t acc[4] = {0, 0, 0, 0};
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const int64_t tx = ix + dx, ty = iy + dy;
      if (tx < 0 || ty < 0 || tx >= w.width() || ty >= w.height()) continue;
      const uint64_t weight = (dx ? fx : 65536 - fx) * (dy ? fy : 65536 - fy);
      Pixel p;
      if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
        p = w.At8(static_cast<int>(tx), static_cast<int>(ty));
      } else {
        p = w.At16(static_cast<int>(tx), static_cast<int>(ty));
      }
      acc[0] += weight * p.alpha;
      acc[1] += weight * p.red;
      acc[2] += weight * p.green;
      acc[3] += weight * p.blue;
    }
  }
  using C = decltype(Pixel{}.alpha);
  auto round = [](uint64_t v) { return static_cast<C>((v + 2147483648ull) / 4294967296ull); };
  return Pixel{round(acc[0]), round(acc[1]), round(acc[2]), round(acc[3])};
}

struct SamplerCase {
  const char* name;
  PF_Fixed x, y;
};

// Positions on a 5 x 4 world: whole, half and quarter pixels, the last row
// and column, past the edges, negative positions and the extremes.
const SamplerCase kCases[] = {
    {"origin", F(0), F(0)},
    {"whole_inside", F(1), F(2)},
    {"whole_last_pixel", F(4), F(3)},
    {"half_x", F(0.5), F(0)},
    {"half_xy", F(2.5), F(1.5)},
    {"quarter", F(0.25), F(0.75)},
    {"three_quarters", F(3.75), F(2.25)},
    {"one_unit", 1, 1},
    {"half_past_right_edge", F(4.5), F(3)},
    {"half_past_bottom_edge", F(4), F(3.5)},
    {"past_corner", F(4.75), F(3.75)},
    {"whole_outside_right", F(5), F(0)},
    {"negative_half", F(-0.5), F(0)},
    {"negative_quarter", F(-0.25), F(-0.75)},
    {"negative_whole", F(-1), F(-1)},
    {"negative_far", F(-3.5), F(1)},
    {"far_right", F(30000), F(2)},
    {"int_min", INT32_MIN, INT32_MIN},
    {"int_max", INT32_MAX, INT32_MAX},
};

void PrintTo(const SamplerCase& c, std::ostream* os) { *os << c.name; }

class SamplerTable : public ::testing::TestWithParam<std::tuple<SamplerCase, Depth>> {};

TEST_P(SamplerTable, MatchesScalarReference) {
  const auto& [c, depth] = GetParam();
  auto fx = Fixture();
  PF_UtilCallbacks* u = fx->inData().utils;
  PF_SampPB pb{};
  if (depth == Depth::k8) {
    auto w = World8(5, 4, Pattern8);
    pb.src = w->def();
    PF_Pixel out{1, 2, 3, 4};
    ASSERT_EQ(u->subpixel_sample(fx->inData().effect_ref, c.x, c.y, &pb, &out), PF_Err_NONE);
    EXPECT_EQ(out, Reference<PF_Pixel>(*w, c.x, c.y));
  } else {
    auto w = World16(5, 4, Pattern16);
    pb.src = w->def();
    PF_Pixel16 out{1, 2, 3, 4};
    ASSERT_EQ(u->subpixel_sample16(fx->inData().effect_ref, c.x, c.y, &pb, &out), PF_Err_NONE);
    EXPECT_EQ(out, Reference<PF_Pixel16>(*w, c.x, c.y));
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, SamplerTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Depth::k8, Depth::k16)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Depth::k8 ? "_8" : "_16");
                         });

// Many positions between pixel centres over worlds of extreme and random
// channel values, against the reference: the blend takes the four channels
// at once, and its products and packing must be exact at the ends of the
// ranges (0, 255 and 32768, fractions 1 and 65535).
TEST(Sampler, BlendsMatchTheReferenceEverywhere) {
  std::mt19937 rng(11);
  auto channel8 = [&](int i) -> uint8_t { return i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : rng() & 255; };
  auto channel16 = [&](int i) -> uint16_t {
    return i % 3 == 0 ? 32768 : i % 3 == 1 ? 0 : static_cast<uint16_t>(rng() % 32769);
  };
  int i = 0;
  auto w8 = World8(7, 6, [&](int, int) {
    return PF_Pixel{channel8(i++), channel8(i++), channel8(i++), channel8(i++)};
  });
  auto w16 = World16(7, 6, [&](int, int) {
    return PF_Pixel16{channel16(i++), channel16(i++), channel16(i++), channel16(i++)};
  });
  auto fx = Fixture();
  PF_UtilCallbacks* u = fx->inData().utils;
  PF_SampPB pb8{}, pb16{};
  pb8.src = w8->def();
  pb16.src = w16->def();
  const PF_Fixed fractions[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  for (int n = 0; n < 20000; ++n) {
    // Positions from just outside the world to just past it, the fractions
    // from the list above or at random.
    const PF_Fixed x = (static_cast<PF_Fixed>(rng() % 9) - 1) * 65536 +
                       (n % 2 ? fractions[rng() % 7] : static_cast<PF_Fixed>(rng() & 0xFFFF));
    const PF_Fixed y = (static_cast<PF_Fixed>(rng() % 8) - 1) * 65536 +
                       (n % 3 ? fractions[rng() % 7] : static_cast<PF_Fixed>(rng() & 0xFFFF));
    PF_Pixel out8{};
    ASSERT_EQ(u->subpixel_sample(fx->inData().effect_ref, x, y, &pb8, &out8), PF_Err_NONE);
    ASSERT_EQ(out8, Reference<PF_Pixel>(*w8, x, y)) << "8-bit at " << x << ", " << y;
    PF_Pixel16 out16{};
    ASSERT_EQ(u->subpixel_sample16(fx->inData().effect_ref, x, y, &pb16, &out16), PF_Err_NONE);
    ASSERT_EQ(out16, Reference<PF_Pixel16>(*w16, x, y)) << "16-bit at " << x << ", " << y;
  }
}

// Hand-computed values on a 2 x 2 world.
struct HandCase {
  double x, y;
  PF_Pixel expected;
};

TEST(Sampler, HandComputedValues8) {
  auto w = World8(2, 2, [](int x, int y) {
    const PF_Pixel px[2][2] = {{{200, 100, 0, 40}, {100, 0, 255, 40}},
                               {{0, 0, 0, 0}, {255, 255, 255, 255}}};
    return px[y][x];
  });
  const HandCase cases[] = {
      {0, 0, {200, 100, 0, 40}},
      {1, 0, {100, 0, 255, 40}},
      {0.5, 0, {150, 50, 128, 40}},      // G 127.5 rounds half up
      {0.25, 0, {175, 75, 64, 40}},      // G 63.75
      {1.5, 0, {50, 0, 128, 20}},        // right tap outside
      {-0.5, 0, {100, 50, 0, 20}},       // left tap outside
      {0.5, 0.5, {139, 89, 128, 84}},    // all four taps a quarter each
      {-0.25, -0.25, {113, 56, 0, 23}},  // only (0, 0), weight 0.5625
      {2, 0, {0, 0, 0, 0}},
      {-1, -1, {0, 0, 0, 0}},
  };
  auto fx = Fixture();
  PF_SampPB pb{};
  pb.src = w->def();
  for (const HandCase& c : cases) {
    PF_Pixel out{};
    ASSERT_EQ(
        fx->inData().utils->subpixel_sample(fx->inData().effect_ref, F(c.x), F(c.y), &pb, &out),
        PF_Err_NONE);
    EXPECT_EQ(out, c.expected) << "at (" << c.x << ", " << c.y << ")";
  }
}

TEST(Sampler, HandComputedValues16) {
  auto w = World16(2, 1, [](int x, int) {
    return x == 0 ? PF_Pixel16{32768, 1, 0, 3} : PF_Pixel16{0, 2, 32768, 3};
  });
  auto fx = Fixture();
  PF_SampPB pb{};
  pb.src = w->def();
  PF_Pixel16 out{};
  ASSERT_EQ(fx->inData().utils->subpixel_sample16(fx->inData().effect_ref, F(0.5), 0, &pb, &out),
            PF_Err_NONE);
  EXPECT_EQ(out, (PF_Pixel16{16384, 2, 16384, 3}));  // R 1.5 rounds half up
  ASSERT_EQ(fx->inData().utils->subpixel_sample16(fx->inData().effect_ref, F(0.75), 0, &pb, &out),
            PF_Err_NONE);
  EXPECT_EQ(out, (PF_Pixel16{8192, 2, 24576, 3}));  // R 1.75
}

// Only `src` is read; a world of the other depth or a missing block is refused.
TEST(Sampler, ReadsOnlySourceAndChecksDepth) {
  auto fx = Fixture();
  auto w8 = World8(2, 2, Pattern8);
  PF_SampPB pb;
  std::memset(&pb, 0xA5, sizeof pb);
  pb.src = w8->def();
  PF_Pixel out{};
  EXPECT_EQ(fx->inData().utils->subpixel_sample(fx->inData().effect_ref, F(1), F(1), &pb, &out),
            PF_Err_NONE);
  EXPECT_EQ(out, Pattern8(1, 1));
  PF_Pixel16 out16{};
  EXPECT_NE(fx->inData().utils->subpixel_sample16(fx->inData().effect_ref, 0, 0, &pb, &out16),
            PF_Err_NONE);
  EXPECT_NE(fx->inData().utils->subpixel_sample(fx->inData().effect_ref, 0, 0, nullptr, &out),
            PF_Err_NONE);
}

// ---- Float -------------------------------------------------------------------

PF_Err SampleFloat(EffectInstance& fx, const World& w, PF_Fixed x, PF_Fixed y, PF_PixelFloat* out) {
  PF_SampPB pb{};
  pb.src = const_cast<World&>(w).def();
  return fx.inData().utils->subpixel_sample_float(fx.inData().effect_ref, x, y, &pb, out);
}

// On a world of 16-bit levels (as float, exactly) the float sample is the
// 16-bit one before its rounding: within half a level, and exact at whole
// pixels, wherever the taps fall, edges and extremes included.
TEST(SamplerFloat, AgreesWithTheSixteenBitSamplerWithinHalfALevel) {
  std::mt19937 rng(5);
  auto channel = [&](int i) -> uint16_t {
    return i % 3 == 0 ? 32768 : i % 3 == 1 ? 0 : static_cast<uint16_t>(rng() % 32769);
  };
  int i = 0;
  auto w16 = World16(7, 6, [&](int, int) {
    return PF_Pixel16{channel(i++), channel(i++), channel(i++), channel(i++)};
  });
  const World wf = w16->ConvertedTo(Depth::kFloat);
  auto fx = Fixture();
  PF_SampPB pb16{};
  pb16.src = w16->def();
  auto check = [&](PF_Fixed x, PF_Fixed y) {
    PF_Pixel16 s16{};
    PF_PixelFloat sf{};
    ASSERT_EQ(fx->inData().utils->subpixel_sample16(fx->inData().effect_ref, x, y, &pb16, &s16),
              PF_Err_NONE);
    ASSERT_EQ(SampleFloat(*fx, wf, x, y, &sf), PF_Err_NONE);
    const bool whole = ((x | y) & 0xFFFF) == 0;
    for (auto [f, c] : {std::pair<float, int>{sf.alpha, s16.alpha},
                        {sf.red, s16.red},
                        {sf.green, s16.green},
                        {sf.blue, s16.blue}}) {
      if (whole) {
        ASSERT_EQ(f * 32768.0f, c) << "at " << x << ", " << y;
      } else {
        ASSERT_NEAR(f * 32768.0, c, 0.5 + 0.01) << "at " << x << ", " << y;
      }
    }
  };
  for (const SamplerCase& c : kCases) check(c.x, c.y);
  const PF_Fixed fractions[] = {0, 1, 0x8000, 0xFFFF};
  for (int n = 0; n < 20000; ++n) {
    const PF_Fixed x = (static_cast<PF_Fixed>(rng() % 9) - 1) * 65536 +
                       (n % 2 ? fractions[rng() % 4] : static_cast<PF_Fixed>(rng() & 0xFFFF));
    const PF_Fixed y = (static_cast<PF_Fixed>(rng() % 8) - 1) * 65536 +
                       (n % 3 ? fractions[rng() % 4] : static_cast<PF_Fixed>(rng() & 0xFFFF));
    check(x, y);
  }
}

// Values beyond 0..1 are interpolated as they are, never clamped.
TEST(SamplerFloat, InterpolatesBeyondZeroToOne) {
  World w(2, 2, Depth::kFloat);
  w.AtFloat(0, 0) = {1.0f, 6.0f, -2.0f, 100.0f};
  w.AtFloat(1, 0) = {1.0f, 2.0f, 2.0f, 0.0f};
  auto fx = Fixture();
  PF_PixelFloat out{};
  ASSERT_EQ(SampleFloat(*fx, w, F(0.25), 0, &out), PF_Err_NONE);
  EXPECT_FLOAT_EQ(out.red, 5.0f);
  EXPECT_FLOAT_EQ(out.green, -1.0f);
  EXPECT_FLOAT_EQ(out.blue, 75.0f);
  ASSERT_EQ(SampleFloat(*fx, w, F(0.5), F(0.5), &out), PF_Err_NONE);  // bottom row outside
  EXPECT_FLOAT_EQ(out.alpha, 0.5f);
  EXPECT_FLOAT_EQ(out.red, 2.0f);
  EXPECT_FLOAT_EQ(out.blue, 25.0f);
}

// Each sampler takes only worlds of its own depth; a float world is neither
// an 8-bit nor a 16-bit one.
TEST(SamplerFloat, EachSamplerRefusesTheOtherDepths) {
  auto fx = Fixture();
  PF_UtilCallbacks* u = fx->inData().utils;
  const PF_ProgPtr ref = fx->inData().effect_ref;
  World wf(2, 2, Depth::kFloat), w8(2, 2, Depth::k8), w16(2, 2, Depth::k16);
  wf.FillFloat({1.0f, 1.0f, 1.0f, 1.0f});
  PF_SampPB pb{};
  pb.src = wf.def();
  PF_Pixel out8{1, 1, 1, 1};
  PF_Pixel16 out16{1, 1, 1, 1};
  EXPECT_EQ(u->subpixel_sample(ref, 0, 0, &pb, &out8), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(out8, (PF_Pixel{0, 0, 0, 0}));
  EXPECT_EQ(u->subpixel_sample16(ref, 0, 0, &pb, &out16), PF_Err_BAD_CALLBACK_PARAM);
  PF_PixelFloat outF{1, 1, 1, 1};
  for (World* other : {&w8, &w16}) {
    EXPECT_EQ(SampleFloat(*fx, *other, 0, 0, &outF), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(outF.alpha, 0.0f);
  }
  EXPECT_EQ(u->subpixel_sample_float(ref, 0, 0, nullptr, &outF), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(fx->accounting().Calls("subpixel_sample_float"), 3u);
}

}  // namespace
}  // namespace render_host::test
