// Worlds: layout, depth conversion, the reduced-resolution box filter and size limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render_host/host_error.h"
#include "render_host/world.h"

namespace render_host {
namespace {

// Checks a world's memory layout, copies and moves, fills, depth conversion, box filter and size
// limits. The tests build worlds, write known pixels through the accessor of the world's depth,
// run one operation and compare the result with values worked out by hand. The first ones tie the
// record from def() to the buffer its world owns. The later ones follow pixels through conversion
// and averaging, with tables for the rounding limits. No state is shared between tests, so they
// can run in any order.
TEST(World, RecordDescribesOwnContiguousPixels) {
  World w8(5, 3, Depth::k8);
  EXPECT_EQ(w8.def()->world_flags & PF_WorldFlag_DEEP, 0);
  EXPECT_EQ(w8.def()->rowbytes, 5 * 4);
  EXPECT_EQ(w8.def()->width, 5);
  EXPECT_EQ(w8.def()->height, 3);
  EXPECT_EQ(w8.def()->extent_hint.left, 0);
  EXPECT_EQ(w8.def()->extent_hint.top, 0);
  EXPECT_EQ(w8.def()->extent_hint.right, 5);
  EXPECT_EQ(w8.def()->extent_hint.bottom, 3);
  EXPECT_EQ(w8.def()->data, &w8.At8(0, 0));
  // Row 1 starts at byte 5 * 4 = 20 and pixel 2 is 8 bytes further, so the address is data + 28.
  // Padding between rows would break this.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&w8.At8(2, 1)),
            static_cast<uint8_t*>(w8.def()->data) + 20 + ptrdiff_t{2} * 4);
  EXPECT_EQ(w8.At8(4, 2).alpha, 0);  // starts transparent black

  World w16(7, 2, Depth::k16);
  EXPECT_EQ(w16.def()->world_flags & PF_WorldFlag_DEEP, PF_WorldFlag_DEEP);
  EXPECT_EQ(w16.def()->rowbytes, 7 * 8);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&w16.At16(3, 1)),
            static_cast<uint8_t*>(w16.def()->data) + 56 + ptrdiff_t{3} * 8);
}

// Copying the record also copies its data pointer, so after each construction or assignment from
// another world the test checks that the pointer leads to the new owner's buffer.
TEST(World, CopyAndMoveKeepDataOnOwnBuffer) {
  World a(4, 4, Depth::k8);
  a.Fill({255, 1, 2, 3});
  World b(a);
  EXPECT_EQ(b.def()->data, &b.At8(0, 0));
  EXPECT_NE(b.def()->data, a.def()->data);
  b.At8(1, 1).red = 99;
  EXPECT_EQ(a.At8(1, 1).red, 1);
  EXPECT_FALSE(a == b);

  World c;
  c = b;
  EXPECT_EQ(c.def()->data, &c.At8(0, 0));
  EXPECT_TRUE(c == b);

  World d(std::move(c));
  EXPECT_EQ(d.def()->data, &d.At8(0, 0));
  EXPECT_TRUE(d == b);
  // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from World is empty, by its contract.
  EXPECT_TRUE(c.empty());
  // The source's record is reset along with its buffer; otherwise it would still point at pixels
  // that now belong to d.
  EXPECT_EQ(c.def()->data, nullptr);

  // The target starts with another size and depth, so the assignment must replace all of its
  // state, not just the pixels.
  World e(1, 1, Depth::k16);
  e = std::move(d);
  EXPECT_EQ(e.def()->data, &e.At8(0, 0));
  EXPECT_EQ(e.depth(), Depth::k8);
  EXPECT_TRUE(e == b);
}

TEST(World, ClearAndFill) {
  World w(3, 2, Depth::k16);
  w.Fill16({32768, 1, 2, 3});
  EXPECT_EQ(w.At16(2, 1).alpha, 32768);
  EXPECT_EQ(w.At16(2, 1).blue, 3);
  w.Clear();
  EXPECT_EQ(w.At16(2, 1).alpha, 0);
  EXPECT_EQ(w.At16(0, 0).red, 0);
  // An 8-bit fill of a 16-bit world fills with the converted pixel.
  w.Fill({255, 128, 0, 1});
  EXPECT_EQ(w.At16(1, 1).alpha, 32768);
  EXPECT_EQ(w.At16(1, 1).red, 16448);
  EXPECT_EQ(w.At16(1, 1).blue, 129);
}

TEST(World, EqualityComparesSizeDepthAndPixels) {
  World a(2, 3, Depth::k8), b(3, 2, Depth::k8), c(2, 3, Depth::k8);
  EXPECT_FALSE(a == b);  // same byte count, other shape
  EXPECT_TRUE(a == c);
  World d(1, 1, Depth::k8), e(1, 1, Depth::k16);
  World f(2, 1, Depth::k8);
  EXPECT_FALSE(e == f);  // same byte count, other depth
  EXPECT_FALSE(d == e);
  EXPECT_TRUE(World() == World());
}

TEST(WorldDepth, EightToSixteenToEightIsIdentityForAllValues) {
  World w(256, 1, Depth::k8);
  for (int c = 0; c < 256; ++c) {
    // Red runs backwards and blue takes all 256 values in another order, since 7 is odd, so a
    // mix-up of those two channels would show.
    w.At8(c, 0) = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), static_cast<uint8_t>(c),
                   static_cast<uint8_t>((c * 7) & 255)};
  }
  const World w16 = w.ConvertedTo(Depth::k16);
  ASSERT_EQ(w16.depth(), Depth::k16);
  EXPECT_EQ(w16.At16(0, 0).alpha, 0);
  EXPECT_EQ(w16.At16(1, 0).alpha, 129);      // (32768 + 127) / 255
  EXPECT_EQ(w16.At16(128, 0).alpha, 16448);  // 4194431 / 255
  EXPECT_EQ(w16.At16(255, 0).alpha, 32768);
  // Neighbouring 8-bit levels lie about 128.5 apart at 16 bits, so the rounding on the way up is
  // far too small to reach another level on the way down.
  EXPECT_TRUE(w16.ConvertedTo(Depth::k8) == w);
}

struct To8Case {
  uint16_t in;
  uint8_t out;
};

class WorldTo8 : public ::testing::TestWithParam<To8Case> {};

TEST_P(WorldTo8, RoundsToNearest) {
  World w(1, 1, Depth::k16);
  w.At16(0, 0) = {GetParam().in, GetParam().in, 0, 0};
  const World w8 = w.ConvertedTo(Depth::k8);
  EXPECT_EQ(w8.At8(0, 0).alpha, GetParam().out);
  EXPECT_EQ(w8.At8(0, 0).red, GetParam().out);
}

// (c * 255 + 16384) / 32768: the step from 0 to 1 lies between 64 and 65,
// from 254 to 255 between 32703 and 32704. Out-of-range values hold at 255.
INSTANTIATE_TEST_SUITE_P(Table, WorldTo8,
                         ::testing::Values(To8Case{0, 0}, To8Case{64, 0}, To8Case{65, 1},
                                           To8Case{16384, 128}, To8Case{32703, 254},
                                           To8Case{32704, 255}, To8Case{32768, 255},
                                           To8Case{40000, 255}, To8Case{65535, 255}));

// 16-bit levels are exact in float and come back unchanged; 8-bit ones
// come back from float unchanged too.
TEST(WorldDepth, IntegerLevelsSurviveARoundTripThroughFloat) {
  // The 32769 levels do not fit in one row, as a side is limited to 30000; 182 x 182 gives 33124
  // pixels and the last 355 stay zero.
  World w16(182, 182, Depth::k16);  // every level, once
  for (int c = 0; c <= 32768; ++c) {
    const auto v = static_cast<uint16_t>(c);
    w16.At16(c % 182, c / 182) = {v, static_cast<uint16_t>(32768 - c), v, v};
  }
  const World f = w16.ConvertedTo(Depth::kFloat);
  ASSERT_EQ(f.depth(), Depth::kFloat);
  EXPECT_EQ(f.def()->world_flags, PF_WorldFlag_FLOAT);
  EXPECT_EQ(f.AtFloat(1, 0).alpha, 1.0f / 32768.0f);
  // Level 16384 sits at column 4 of row 90, as 90 * 182 + 4 = 16384, and red there holds 32768 -
  // 16384, again half of full.
  EXPECT_EQ(f.AtFloat(16384 % 182, 16384 / 182).red, 0.5f);
  EXPECT_TRUE(f.ConvertedTo(Depth::k16) == w16);

  World w8(256, 1, Depth::k8);
  for (int c = 0; c < 256; ++c) w8.At8(c, 0) = {static_cast<uint8_t>(c), 0, 255, 1};
  EXPECT_EQ(w8.ConvertedTo(Depth::kFloat).AtFloat(51, 0).alpha, 0.2f);
  EXPECT_TRUE(w8.ConvertedTo(Depth::kFloat).ConvertedTo(Depth::k8) == w8);
}

struct FromFloatCase {
  float in;
  uint16_t out16;
  uint8_t out8;
};

class WorldFromFloat : public ::testing::TestWithParam<FromFloatCase> {};

TEST_P(WorldFromFloat, ClampsAndRoundsToNearest) {
  World w(1, 1, Depth::kFloat);
  // FillFloat on a float world stores the value as it is, so negatives, NaN and infinity reach the
  // conversion unclamped. For 0.51 / 255 the 16-bit product is about 65.54, giving 66, and the
  // 8-bit one 0.51, giving 1.
  w.FillFloat({GetParam().in, GetParam().in, 0.0f, 1.0f});
  EXPECT_EQ(w.ConvertedTo(Depth::k16).At16(0, 0).red, GetParam().out16);
  EXPECT_EQ(w.ConvertedTo(Depth::k8).At8(0, 0).red, GetParam().out8);
}

// Below 0 and NaN hold at 0, above 1 and infinity at full; halves round up.
INSTANTIATE_TEST_SUITE_P(
    Table, WorldFromFloat,
    ::testing::Values(FromFloatCase{0.0f, 0, 0}, FromFloatCase{-3.0f, 0, 0},
                      FromFloatCase{NAN, 0, 0}, FromFloatCase{1.0f, 32768, 255},
                      FromFloatCase{7.5f, 32768, 255}, FromFloatCase{INFINITY, 32768, 255},
                      FromFloatCase{0.5f, 16384, 128}, FromFloatCase{1.5f / 32768.0f, 2, 0},
                      FromFloatCase{0.49f / 255.0f, 63, 0}, FromFloatCase{0.51f / 255.0f, 66, 1}));

// A float world keeps the mean as it is, beyond 0..1 too.
TEST(WorldDownsample, FloatKeepsTheMean) {
  World w(2, 2, Depth::kFloat);
  w.AtFloat(0, 0) = {1.0f, 10.0f, -1.0f, 0.0f};
  w.AtFloat(1, 0) = {1.0f, 0.0f, -1.0f, 0.0f};
  w.AtFloat(0, 1) = {0.0f, 3.0f, -1.0f, 0.0f};
  w.AtFloat(1, 1) = {0.0f, 0.0f, 0.0f, 1.0f / 3.0f};
  const World half = w.Downsampled(1, 2, 1, 2);
  ASSERT_EQ(half.depth(), Depth::kFloat);
  EXPECT_EQ(half.AtFloat(0, 0).alpha, 0.5f);
  EXPECT_EQ(half.AtFloat(0, 0).red, 3.25f);
  EXPECT_EQ(half.AtFloat(0, 0).green, -0.75f);
  // The blue sum is the float nearest 1/3; dividing by 4 only changes the exponent, so the result
  // is exactly the float nearest 1/12.
  EXPECT_EQ(half.AtFloat(0, 0).blue, static_cast<float>(1.0 / 12.0));
}

TEST(WorldDownsample, OneToOneIsAnIdenticalCopy) {
  World w(5, 3, Depth::k8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      w.At8(x, y) = {static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 17 + x), 3, 250};
  EXPECT_TRUE(w.Downsampled(1, 1, 1, 1) == w);
  // Only the ratio counts: 3/3 and 7/7 give output index i the single input pixel i, just as 1/1
  // does.
  EXPECT_TRUE(w.Downsampled(3, 3, 7, 7) == w);
}

TEST(WorldDownsample, HalfAveragesTwoByTwoBlocksRoundingHalfUp) {
  World w(4, 2, Depth::k8);
  // Left block alpha 10, 11, 12, 14 -> 11.75 -> 12; red 0, 0, 0, 1 -> 0.25 -> 0;
  // green 1, 1, 2, 2 -> 1.5 -> 2. Right block all 200 / 100 / 7 / 9.
  w.At8(0, 0) = {10, 0, 1, 0};
  w.At8(1, 0) = {11, 0, 1, 0};
  w.At8(0, 1) = {12, 0, 2, 0};
  w.At8(1, 1) = {14, 1, 2, 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) w.At8(x, y) = {200, 100, 7, 9};
  // Alpha sums to 47 and (47 + 2) / 4 = 12; red gives (1 + 2) / 4 = 0 and green (6 + 2) / 4 = 2.
  // The flat right block must come back unchanged, which fails if the blocks mix.
  const World d = w.Downsampled(1, 2, 1, 2);
  ASSERT_EQ(d.width(), 2);
  ASSERT_EQ(d.height(), 1);
  EXPECT_EQ(d.At8(0, 0).alpha, 12);
  EXPECT_EQ(d.At8(0, 0).red, 0);
  EXPECT_EQ(d.At8(0, 0).green, 2);
  EXPECT_EQ(d.At8(1, 0).alpha, 200);
  EXPECT_EQ(d.At8(1, 0).red, 100);
  EXPECT_EQ(d.At8(1, 0).blue, 9);
}

TEST(WorldDownsample, HalfOfOddSizeKeepsPartialEdgeBlocks) {
  World w(5, 3, Depth::k8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) w.At8(x, y) = {255, static_cast<uint8_t>(10 * x + y), 0, 0};
  // Red is 10 * x + y, so each mean shows which columns and rows went into it. ceil(5 / 2) = 3 and
  // ceil(3 / 2) = 2 leave one input column and one input row for the last blocks.
  const World d = w.Downsampled(1, 2, 1, 2);
  ASSERT_EQ(d.width(), 3);
  ASSERT_EQ(d.height(), 2);
  EXPECT_EQ(d.At8(0, 0).red, 6);   // x 0..1, y 0..1: mean 5.5 -> 6
  EXPECT_EQ(d.At8(2, 0).red, 41);  // x 4, y 0..1: mean 40.5 -> 41
  EXPECT_EQ(d.At8(1, 1).red, 27);  // x 2..3, y 2: mean 25 + 2
  EXPECT_EQ(d.At8(2, 1).red, 42);  // the single corner pixel
  // The corner block holds one pixel and is divided by 1; dividing by a full block of 4 would give
  // 64.
  EXPECT_EQ(d.At8(2, 1).alpha, 255);
}

TEST(WorldDownsample, ThirdOfFiveByFour) {
  World w(5, 4, Depth::k8);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const uint8_t a = (x == 0 && y == 0) ? 255 : 0;
      const uint8_t g = (x + y) % 2;
      w.At8(x, y) = {a, static_cast<uint8_t>(10 * x + y), g, 0};
    }
  }
  const World d = w.Downsampled(1, 3, 1, 3);
  ASSERT_EQ(d.width(), 2);
  ASSERT_EQ(d.height(), 2);
  // Footprints: x 0..2 and 3..4, y 0..2 and 3.
  EXPECT_EQ(d.At8(0, 0).red, 11);
  // Columns 3 and 4 average 35 and rows 0 to 2 average 1, so red is 36.
  EXPECT_EQ(d.At8(1, 0).red, 36);
  EXPECT_EQ(d.At8(0, 1).red, 13);
  EXPECT_EQ(d.At8(1, 1).red, 38);
  EXPECT_EQ(d.At8(0, 0).alpha, 28);  // 255 / 9 = 28.3
  EXPECT_EQ(d.At8(0, 0).green, 0);   // 4 of 9
  EXPECT_EQ(d.At8(1, 0).green, 1);   // 3 of 6: a half rounds up
}

TEST(WorldDownsample, TwoThirdsAndSeparateAxes) {
  World w(5, 2, Depth::k8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) w.At8(x, y) = {255, static_cast<uint8_t>(10 * x), 0, 0};
  // x at 2/3: ceil(10 / 3) = 4 columns over inputs {0}, {1, 2}, {3}, {4}; y kept.
  const World d = w.Downsampled(2, 3, 1, 1);
  ASSERT_EQ(d.width(), 4);
  ASSERT_EQ(d.height(), 2);
  EXPECT_EQ(d.At8(0, 1).red, 0);
  EXPECT_EQ(d.At8(1, 1).red, 15);
  EXPECT_EQ(d.At8(2, 1).red, 30);
  EXPECT_EQ(d.At8(3, 1).red, 40);
}

TEST(WorldDownsample, SixteenBit) {
  World w(2, 2, Depth::k16);
  w.At16(0, 0) = {32768, 32768, 2, 0};
  w.At16(1, 0) = {0, 32768, 2, 0};
  w.At16(0, 1) = {0, 32768, 3, 0};
  w.At16(1, 1) = {1, 32767, 3, 0};
  const World d = w.Downsampled(1, 2, 1, 2);
  ASSERT_EQ(d.depth(), Depth::k16);
  ASSERT_EQ(d.width(), 1);
  EXPECT_EQ(d.At16(0, 0).alpha, 8192);  // 32769 / 4
  // The red sum 131071 is too large for 16 bits, so this also needs a wider accumulator; (131071 +
  // 2) / 4 = 32768.
  EXPECT_EQ(d.At16(0, 0).red, 32768);   // 131071 / 4 = 32767.75
  EXPECT_EQ(d.At16(0, 0).green, 3);     // 2.5 rounds up
}

TEST(WorldDownsample, RejectsRatiosOutsideZeroToOne) {
  World w(4, 4, Depth::k8);
  // Zero numerator, zero denominator, a ratio above 1, and a negative numerator on y with x valid.
  // The u suffixes give all four tuples one type, which the braced list needs.
  for (auto [nx, dx, ny, dy] : {std::tuple{0, 1u, 1, 1u}, std::tuple{1, 0u, 1, 1u},
                                std::tuple{2, 1u, 1, 1u}, std::tuple{1, 1u, -1, 2u}}) {
    try {
      (void)w.Downsampled(nx, dx, ny, dy);
      // Reached only if nothing was thrown. ADD_FAILURE records the miss and lets the loop go on
      // to the other ratios, where FAIL would end the test.
      ADD_FAILURE() << nx << "/" << dx << " " << ny << "/" << dy << " was accepted";
    } catch (const HostError& e) {
      EXPECT_EQ(e.errc(), HostErrc::kBadValue);
      EXPECT_NE(std::string(e.what()).find("downsample"), std::string::npos) << e.what();
    }
  }
}

struct SizeCase {
  int width, height;
};

class WorldSizeError : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WorldSizeError, IsRefusedNamingTheSize) {
  const auto [width, height] = GetParam();
  try {
    World w(width, height, Depth::k8);
    FAIL() << "accepted " << width << " x " << height;
  } catch (const HostError& e) {
    EXPECT_EQ(e.errc(), HostErrc::kBadWorld);
    // The message must hold the size in a form like "-3 x 5", so a change to the wording in
    // CheckSize has to keep that part.
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    EXPECT_NE(std::string(e.what()).find(size), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WorldSizeError,
                         ::testing::Values(SizeCase{0, 1}, SizeCase{1, 0}, SizeCase{-3, 5},
                                           SizeCase{30001, 1}, SizeCase{1, 30001}, SizeCase{0, 0}));

TEST(WorldSize, LargestSidesAreAccepted) {
  // 30000 itself is allowed while the table above refuses 30001. The other side is 1, so the world
  // takes only 30000 * 8 = 240000 bytes.
  EXPECT_NO_THROW(World(30000, 1, Depth::k16));
  EXPECT_NO_THROW(World(1, 30000, Depth::k8));
}

}  // namespace
}  // namespace render_host
