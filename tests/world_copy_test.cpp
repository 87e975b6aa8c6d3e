// copy and copy_hq of the world transform suite.
#include <gtest/gtest.h>

#include "test_support.h"

namespace render_host::test {
namespace {

using Op = PF_WorldOperation PF_WorldTransformSuite1::*;

// The parameter is a pointer to a member of the suite table, so each test body runs once for copy
// and once for copy_hq.
class WorldCopy : public ::testing::TestWithParam<Op> {
 protected:
  // Must stay declared before suite, whose initializer acquires the table through it.
  std::unique_ptr<EffectInstance> fx = Fixture();
  const PF_WorldTransformSuite1* suite =
      SuiteOf<PF_WorldTransformSuite1>(*fx, kPFWorldTransformSuite);
  // Calls the operation under test with both rectangles null, the form the successful copies use.
  PF_Err Run(World& src, World& dst) {
    return (suite->*GetParam())(fx->inData().effect_ref, src.def(), dst.def(), nullptr, nullptr);
  }
};

TEST_P(WorldCopy, SameSizeIsExact) {
  auto src8 = World8(7, 5, Pattern8);
  World dst8(7, 5, Depth::k8);
  // Alpha in the pattern stays between 233 and 255 at this size, so any pixel left at 9 fails the
  // comparison.
  dst8.Fill(PF_Pixel{9, 9, 9, 9});
  ASSERT_EQ(Run(*src8, dst8), PF_Err_NONE);
  EXPECT_TRUE(dst8 == *src8);

  auto src16 = World16(7, 5, Pattern16);
  World dst16(7, 5, Depth::k16);
  ASSERT_EQ(Run(*src16, dst16), PF_Err_NONE);
  EXPECT_TRUE(dst16 == *src16);

  // Float channels beyond 0..1 are copied as they are.
  World srcF(7, 5, Depth::kFloat), dstF(7, 5, Depth::kFloat);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x)
      srcF.AtFloat(x, y) = {1.0f, 9.5f * static_cast<float>(x), -0.125f * static_cast<float>(y),
                            1e30f};
  }
  ASSERT_EQ(Run(srcF, dstF), PF_Err_NONE);
  EXPECT_TRUE(dstF == srcF);
}

TEST_P(WorldCopy, OtherSizesCopyTheTopLeftOverlap) {
  auto src = World8(4, 3, Pattern8);
  World bigger(6, 5, Depth::k8);
  bigger.Fill(PF_Pixel{9, 9, 9, 9});
  ASSERT_EQ(Run(*src, bigger), PF_Err_NONE);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Destination pixels outside the overlap are cleared, not kept: with a 4 by 3 source, (3,2)
      // comes from the pattern, while (4,2) turns from 9 to 0.
      const PF_Pixel want = (x < 4 && y < 3) ? Pattern8(x, y) : PF_Pixel{0, 0, 0, 0};
      EXPECT_EQ(bigger.At8(x, y), want) << x << "," << y;
    }
  }
  // Now the destination sets the limit: only the source's first two columns and rows are copied.
  World smaller(2, 2, Depth::k8);
  ASSERT_EQ(Run(*src, smaller), PF_Err_NONE);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(smaller.At8(x, y), Pattern8(x, y));
}

TEST_P(WorldCopy, RefusesMismatchedDepthAndRectangles) {
  auto src = World8(2, 2, Pattern8);
  World dst(2, 2, Depth::k16);
  // Sizes agree in these three calls, so the depth alone causes the refusal.
  EXPECT_EQ(Run(*src, dst), PF_Err_BAD_CALLBACK_PARAM);
  World dstF(2, 2, Depth::kFloat);
  EXPECT_EQ(Run(*src, dstF), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(Run(dstF, dst), PF_Err_BAD_CALLBACK_PARAM);
  World dst8(2, 2, Depth::k8);
  // Here depth and size both match, which leaves the non-null rectangle as the only reason to
  // refuse.
  const PF_LRect r{0, 0, 1, 1};
  EXPECT_EQ((suite->*GetParam())(fx->inData().effect_ref, src->def(), dst8.def(), &r, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
}

INSTANTIATE_TEST_SUITE_P(Operations, WorldCopy,
                         ::testing::Values(&PF_WorldTransformSuite1::copy,
                                           &PF_WorldTransformSuite1::copy_hq),
                         [](const auto& info) {
                           return info.param == &PF_WorldTransformSuite1::copy ? "copy" : "copy_hq";
                         });

TEST(WorldTransformSuite, ReservedOperationsAnswerInvalidIndex) {
  auto fx = Fixture();
  const auto* suite = SuiteOf<PF_WorldTransformSuite1>(*fx, kPFWorldTransformSuite);
  auto w = World8(2, 2, Pattern8);
  // The arguments are otherwise valid worlds, so the error comes from the operation itself.
  for (auto op : {suite->reserved1, suite->reserved2, suite->reserved3}) {
    EXPECT_EQ(op(fx->inData().effect_ref, w->def(), w->def(), nullptr, nullptr),
              PF_Err_INVALID_INDEX);
  }
}

}  // namespace
}  // namespace render_host::test
