// The render command: the copy cases, the checkouts, the tables, the walk
// along the path (seen through the host's call log), the pass, and the
// clean-up after every kind of failure.
#include "test_support.h"

namespace {

using orrelin_test::NewInstance;
using orrelin_test::Only;
using orrelin_test::Polyline;
using orrelin_test::Ramp;
using orrelin_test::Solid;
using orrelin_test::UsePath;

class OrrelinRender : public ::testing::Test {
 protected:
  void Make(render_host::Depth depth, int w = 8, int h = 4) {
    fx = NewInstance();
    fx->SetThreads(1);
    input = Ramp(w, h, depth);
    fx->SetInput(input);
    fx->SetLayer("Map Layer",
                 Solid(w, h, depth, {255, 255, 255, 255}, {32768, 32768, 32768, 32768}));
    output = render_host::World(w, h, depth);
  }
  void SetUp() override { Make(render_host::Depth::k8); }

  // Frame setup, then the render alone counted, with its faults numbered
  // from its own first call (and logged when asked).
  PF_Err Render(const std::vector<render_host::Fault>& faults = {}, bool log = false,
                const char* withhold = "") {
    EXPECT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &output), PF_Err_NONE);
    baseline = fx->accounting().outstanding();
    fx->accounting().ResetCounts();
    for (const render_host::Fault& f : faults) fx->accounting().AddFault(f);
    fx->accounting().WithholdSuite(withhold);
    fx->accounting().EnableLog(log);
    const PF_Err err = fx->Command(PF_Cmd_RENDER, &output);
    fx->accounting().EnableLog(false);
    return err;
  }
  uint64_t Calls(const char* s) { return fx->accounting().Calls(s); }

  // Everything the render took is back.
  void ExpectAllReturned() {
    const render_host::Outstanding o = fx->accounting().outstanding();
    EXPECT_EQ(o.handles, baseline.handles);
    EXPECT_EQ(o.paramCheckouts, 0);
    EXPECT_EQ(o.pathCheckouts, 0);
    EXPECT_EQ(o.pathPreparations, 0);
    EXPECT_EQ(o.suites, 0);
  }
  bool OutputUntouched() {
    return output == render_host::World(output.width(), output.height(), output.depth());
  }

  std::unique_ptr<render_host::EffectInstance> fx;
  std::shared_ptr<render_host::World> input;
  render_host::World output;
  render_host::Outstanding baseline;
};

TEST_F(OrrelinRender, NoPathCopiesWithoutCheckingOutTheMap) {
  EXPECT_EQ(Render(), PF_Err_NONE);
  EXPECT_TRUE(output == *input);
  EXPECT_EQ(Calls("copy"), 1u);
  EXPECT_EQ(Calls("checkout_param"), 0u);
  EXPECT_EQ(Calls("host_new_handle"), 0u);
  EXPECT_EQ(Calls("iterate8"), 0u);
  ExpectAllReturned();
}

TEST_F(OrrelinRender, NoMapCopiesAndChecksTheMapIn) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  fx->SetLayerNone("Map Layer");
  EXPECT_EQ(Render(), PF_Err_NONE);
  EXPECT_TRUE(output == *input);
  EXPECT_EQ(Calls("checkout_param"), 1u);
  EXPECT_EQ(Calls("checkin_param"), 1u);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
  EXPECT_EQ(Calls("host_new_handle"), 0u);
  ExpectAllReturned();
}

// Paths with nothing to walk: a point, a single vertex. Each is copied.
TEST_F(OrrelinRender, PathsWithoutLengthAreCopied) {
  const std::vector<std::vector<render_host::Vec2>> paths = {{{3, 3}, {3, 3}}, {{3, 3}}};
  for (const auto& points : paths) {
    SetUp();
    UsePath(*fx, Polyline(points));
    EXPECT_EQ(Render(), PF_Err_NONE);
    EXPECT_TRUE(output == *input);
    EXPECT_EQ(Calls("copy"), 1u);
    EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
    EXPECT_EQ(Calls("checkin_param"), 1u);
    ExpectAllReturned();
  }
}

// Frame setup could not make its record: the render copies, as for a path
// of no length, instead of reading a record that is not there.
TEST_F(OrrelinRender, NoFrameRecordCopies) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  fx->accounting().ResetCounts();
  fx->accounting().AddFault({"host_new_handle", 1, 0});
  ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &output), PF_Err_OUT_OF_MEMORY);
  ASSERT_EQ(fx->outData().frame_data, nullptr);
  fx->accounting().ResetCounts();
  EXPECT_EQ(fx->Command(PF_Cmd_RENDER, &output), PF_Err_NONE);
  EXPECT_TRUE(output == *input);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
  EXPECT_EQ(Calls("checkin_param"), 1u);
}

class OrrelinRenderDepth : public OrrelinRender,
                           public ::testing::WithParamInterface<render_host::Depth> {};

TEST_P(OrrelinRenderDepth, PassRunsOnceWithTheSuiteOfTheOutputDepth) {
  Make(GetParam());
  UsePath(*fx, Polyline({{1, 1}, {3.05, 1}}));
  EXPECT_EQ(Render(), PF_Err_NONE);
  const bool deep = GetParam() == render_host::Depth::k16;
  EXPECT_EQ(Calls("iterate8"), deep ? 0u : 1u);
  EXPECT_EQ(Calls("iterate16"), deep ? 1u : 0u);
  // Two samples per pixel, through the sampler of the depth only.
  EXPECT_EQ(Calls(deep ? "subpixel_sample16" : "subpixel_sample"), 2u * 8 * 4);
  EXPECT_EQ(Calls(deep ? "subpixel_sample" : "subpixel_sample16"), 0u);
  EXPECT_EQ(Calls("copy"), 0u);
  ExpectAllReturned();
}

INSTANTIATE_TEST_SUITE_P(Depths, OrrelinRenderDepth,
                         ::testing::Values(render_host::Depth::k8, render_host::Depth::k16));

TEST_F(OrrelinRender, FailedMapCheckoutIsReturnedAndStillCheckedIn) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"checkout_param", 1, 33}}), 33);
  EXPECT_EQ(Calls("checkin_param"), 1u);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
  EXPECT_EQ(Calls("copy"), 0u);
  EXPECT_EQ(Calls("iterate8"), 0u);
  EXPECT_TRUE(OutputUntouched());
  ExpectAllReturned();
}

TEST_F(OrrelinRender, FailedPathCheckoutIsReturned) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"PF_CheckoutPath", 1, 44}}), 44);
  EXPECT_EQ(Calls("host_new_handle"), 0u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 0u);
  EXPECT_EQ(Calls("checkin_param"), 1u);
  EXPECT_TRUE(OutputUntouched());
  ExpectAllReturned();
}

// Segments 0.05, 0.02 and 1.0 long: the step that crosses two segment ends
// moves one segment only, and the walk is back on its 0.1 grid after it.
class OrrelinPathWalk : public OrrelinRender, public ::testing::WithParamInterface<int> {};

TEST_P(OrrelinPathWalk, ShortSegmentsMoveOneSegmentPerSample) {
  fx->SetPopup("Path Behaviour", GetParam());
  UsePath(*fx, Polyline({{0, 2}, {0.05, 2}, {0.07, 2}, {1.07, 2}}));
  ASSERT_EQ(Render({}, true), PF_Err_NONE);
  const auto log = fx->accounting().TakeLog();
  const auto evals = Only(log, "PF_PathEvalSegLength");
  // 1.07 long: 11 samples. Lengths in millionths of a pixel.
  std::vector<std::pair<int64_t, int64_t>> expected = {{0, 0}, {1, 50000}};
  for (int k = 2; k < 10; ++k) expected.push_back({2, 130000 + 100000 * (k - 2)});
  // The last sample: 0.1 on with "Continue path", else past the segment's end.
  expected.push_back({2, GetParam() == 1 ? 930000 : 2000000});
  ASSERT_EQ(evals.size(), expected.size());
  for (size_t k = 0; k < evals.size(); ++k) {
    SCOPED_TRACE("sample " + std::to_string(k));
    EXPECT_EQ(evals[k].a, expected[k].first);
    EXPECT_EQ(evals[k].b, expected[k].second);
  }
  // Three calls per segment for the lengths, three per sample; none in the pass.
  EXPECT_EQ(Calls("PF_PathGetSegLength"), 3u);
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 3u + 11u);
  EXPECT_EQ(Calls("PF_PathCleanupSegLength"), 3u + 11u);
  EXPECT_EQ(Calls("PF_PathEvalSegLength"), 11u);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 1u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
  // The two tables: 3 doubles and 11 points.
  const auto news = Only(log, "host_new_handle");
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0].a, 3 * 8);
  EXPECT_EQ(news[1].a, 11 * 16);
  ExpectAllReturned();
}

INSTANTIATE_TEST_SUITE_P(Behaviours, OrrelinPathWalk, ::testing::Values(1, 2, 3, 4));

// The path calls of a render do not grow with the world.
TEST_F(OrrelinRender, PathCallsDoNotDependOnTheWorldSize) {
  for (int size : {4, 24}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Make(render_host::Depth::k8, size, size);
    UsePath(*fx, Polyline({{0, 1}, {9.95, 1}}));  // 100 samples
    ASSERT_EQ(Render(), PF_Err_NONE);
    EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 101u);
    EXPECT_EQ(Calls("PF_PathEvalSegLength"), 100u);
    EXPECT_EQ(Calls("PF_PathCleanupSegLength"), 101u);
    EXPECT_EQ(Calls("PF_PathGetSegLength"), 1u);
    EXPECT_EQ(Calls("PF_PathNumSegments"), 0u);
    EXPECT_EQ(Calls("subpixel_sample"), 2u * size * size);
  }
}

// Everything is returned after the pass, in order: the segment-length table,
// the sample table, the path, the map, then the suites.
TEST_F(OrrelinRender, IterateErrorIsReturnedAfterTheCleanUp) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"iterate8", 1, 42}}, true), 42);
  const auto log = fx->accounting().TakeLog();
  std::vector<std::string> after;
  bool seen = false;
  for (const auto& e : log) {
    if (e.service == "iterate8")
      seen = true;
    else if (seen)
      after.push_back(e.service);
  }
  ASSERT_TRUE(seen);
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after[0], "host_dispose_handle");
  EXPECT_EQ(after[1], "host_dispose_handle");
  EXPECT_EQ(after[2], "PF_CheckinPath");
  EXPECT_EQ(after[3], "checkin_param");
  for (size_t i = 4; i < after.size(); ++i) EXPECT_EQ(after[i].rfind("ReleaseSuite", 0), 0u);
  const auto news = Only(log, "host_new_handle");
  const auto frees = Only(log, "host_dispose_handle");
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(frees.size(), 2u);
  EXPECT_EQ(news[0].a, 8);  // the segment-length table is made first
  EXPECT_TRUE(OutputUntouched());
  ExpectAllReturned();
}

// Either table failing to be had gives 4 after the clean-up.
class OrrelinTableAllocation : public OrrelinRender, public ::testing::WithParamInterface<int> {};

TEST_P(OrrelinTableAllocation, FailureGives4AfterTheCleanUp) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"host_new_handle", static_cast<uint64_t>(GetParam()), 0}}),
            PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(Calls("host_new_handle"), static_cast<uint64_t>(GetParam()));
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 0u);
  EXPECT_EQ(Calls("iterate8"), 0u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
  EXPECT_EQ(Calls("checkin_param"), 1u);
  ExpectAllReturned();
}

// 1: the segment-length table, 2: the sample table.
INSTANTIATE_TEST_SUITE_P(Tables, OrrelinTableAllocation, ::testing::Values(1, 2));

// A sample count whose table size overflows 64 bits: 4, and no short table.
TEST_F(OrrelinRender, TableSizeBeyond64BitsGives4) {
  UsePath(*fx, Polyline({{0, 0}, {1e20, 0}}));  // 1e21 samples: beyond int64
  EXPECT_EQ(Render(), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(Calls("host_new_handle"), 0u);
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 0u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
  ExpectAllReturned();
}

// A path-data error stops the walk: no later path call, no pass.
TEST_F(OrrelinRender, PathErrorStopsTheWalkAndThePass) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"PF_PathEvalSegLength", 3, 66}}), 66);
  EXPECT_EQ(Calls("PF_PathEvalSegLength"), 3u);
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 1u + 3u);
  EXPECT_EQ(Calls("PF_PathCleanupSegLength"), 1u + 3u);
  EXPECT_EQ(Calls("iterate8"), 0u);
  EXPECT_TRUE(OutputUntouched());
  ExpectAllReturned();
}

TEST_F(OrrelinRender, SegmentLengthErrorStopsBeforeTheWalk) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}, {5, 5}}));
  EXPECT_EQ(Render({{"PF_PathGetSegLength", 2, 67}}), 67);
  EXPECT_EQ(Calls("PF_PathGetSegLength"), 2u);
  EXPECT_EQ(Calls("PF_PathEvalSegLength"), 0u);
  EXPECT_EQ(Calls("iterate8"), 0u);
  ExpectAllReturned();
}

// A missing suite raised mid-render still returns everything.
class OrrelinMissingSuite : public OrrelinRender,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(OrrelinMissingSuite, Gives516AfterTheCleanUp) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({}, false, GetParam()), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(Calls("checkin_param"), 1u);
  EXPECT_EQ(Calls("host_new_handle"), Calls("host_dispose_handle"));
  EXPECT_EQ(Calls("PF_CheckoutPath"), Calls("PF_CheckinPath"));
  EXPECT_TRUE(OutputUntouched());
  ExpectAllReturned();
}

INSTANTIATE_TEST_SUITE_P(Suites, OrrelinMissingSuite,
                         ::testing::Values("PF Path Data Suite", "PF Iterate8 Suite"));

TEST_F(OrrelinRender, FailedPathCheckinIsReturnedMapCheckinIsNot) {
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"PF_CheckinPath", 1, 12}}), 12);
  EXPECT_EQ(Calls("iterate8"), 1u);

  SetUp();
  UsePath(*fx, Polyline({{0, 0}, {5, 0}}));
  EXPECT_EQ(Render({{"checkin_param", 1, 13}}), PF_Err_NONE);
}

}  // namespace
