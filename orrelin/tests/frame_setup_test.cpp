// Frame setup: the frame record's length, sample count and start point, and
// what a path error or missing suite leaves in it.
#include "test_support.h"

namespace {

using orrelin::PathFrameInfo;
using orrelin_test::FrameRecord;
using orrelin_test::NewInstance;
using orrelin_test::Polyline;
using orrelin_test::UsePath;

class OrrelinFrameSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    fx = NewInstance();
    input = std::make_shared<render_host::World>(8, 8, render_host::Depth::k8);
    fx->SetInput(input);
    output = render_host::World(8, 8, render_host::Depth::k8);
  }
  // Counts are reset before the command, so Calls() covers the latest frame setup alone. The call
  // numbers in the fault cases rely on this: they fit the run that follows AddFault, not the
  // measuring run before it. Outstanding handles, checkouts and suites are balances and carry on
  // across runs.
  PF_Err RunFrameSetup() {
    fx->accounting().ResetCounts();
    return fx->Command(PF_Cmd_FRAME_SETUP, &output);
  }
  uint64_t Calls(const char* s) { return fx->accounting().Calls(s); }

  std::unique_ptr<render_host::EffectInstance> fx;
  std::shared_ptr<render_host::World> input;
  render_host::World output;
};

TEST_F(OrrelinFrameSetup, NoPathMakesNoRecordAndCallsNoPathService) {
  EXPECT_EQ(RunFrameSetup(), PF_Err_NONE);
  EXPECT_EQ(fx->outData().frame_data, nullptr);
  EXPECT_EQ(Calls("host_new_handle"), 0u);
  EXPECT_EQ(Calls("AcquireSuite"), 0u);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
}

TEST_F(OrrelinFrameSetup, HandleHandedInIsFreedFirstAlsoWithoutPath) {
  UsePath(*fx, Polyline({{0, 0}, {10, 0}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  ASSERT_NE(fx->outData().frame_data, nullptr);
  // A baseline taken while one record is alive; the checks below compare against it, so other
  // handles the instance may hold don't matter.
  const int64_t handles = fx->accounting().outstanding().handles;

  // The host hands the record back in; with a path the old one makes way for
  // a new one, dispose before anything else.
  fx->accounting().EnableLog(true);
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  auto log = fx->accounting().TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().service, "host_dispose_handle");
  // One handle freed and one made: the balance is unchanged, so repeated setups don't pile up
  // records.
  EXPECT_EQ(fx->accounting().outstanding().handles, handles);

  fx->SetPath("Path", 0);
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  log = fx->accounting().TakeLog();
  // A single entry means the old record's disposal is all that was logged: without a path there is
  // no new handle, suite or checkout. The size can be 1 only because the earlier TakeLog emptied
  // the log.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.front().service, "host_dispose_handle");
  EXPECT_EQ(fx->outData().frame_data, nullptr);
  EXPECT_EQ(fx->accounting().outstanding().handles, handles - 1);
}

// Straight one-segment paths: length / 0.1, rounded up.
struct LengthCase {
  double length;
  int64_t samples;
};

class OrrelinFrameSetupLength : public OrrelinFrameSetup,
                                public ::testing::WithParamInterface<LengthCase> {};

TEST_P(OrrelinFrameSetupLength, SampleCountIsLengthInTenthsRoundedUp) {
  const LengthCase c = GetParam();
  // The path lies at y = 20 so that the startY check can tell an evaluated start point from a
  // cleared record, which would give 0.
  UsePath(*fx, Polyline({{0, 20}, {c.length, 20}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  EXPECT_NEAR(info->pathLength, c.length, 1e-9 * c.length);
  EXPECT_EQ(info->segmentCount, 1);
  // 12.34 is 123.4 tenths and gives 124; 0.05 is half a tenth and still gets 1 sample. The whole
  // lengths 100 and 1 guard the other side: a measured length a hair too long would round up to
  // 1001 or 11.
  EXPECT_EQ(info->sampleCount, c.samples);
  EXPECT_EQ(info->startX, 0.0);
  EXPECT_EQ(info->startY, 20.0);
  // Three calls for the segment, three for the start point, one record.
  EXPECT_EQ(Calls("PF_CheckoutPath"), 1u);
  EXPECT_EQ(Calls("PF_PathNumSegments"), 1u);
  // Preparation and cleanup each happen twice, once around the length query and once around the
  // start point's evaluation.
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 2u);
  EXPECT_EQ(Calls("PF_PathGetSegLength"), 1u);
  EXPECT_EQ(Calls("PF_PathEvalSegLength"), 1u);
  EXPECT_EQ(Calls("PF_PathCleanupSegLength"), 2u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
  EXPECT_EQ(Calls("host_new_handle"), 1u);
  const render_host::Outstanding o = fx->accounting().outstanding();
  EXPECT_EQ(o.pathCheckouts, 0);
  EXPECT_EQ(o.pathPreparations, 0);
  EXPECT_EQ(o.suites, 0);
}

INSTANTIATE_TEST_SUITE_P(Rounding, OrrelinFrameSetupLength,
                         ::testing::Values(LengthCase{100.0, 1000}, LengthCase{12.34, 124},
                                           LengthCase{0.15, 2}, LengthCase{0.05, 1},
                                           LengthCase{1.0, 10}));

TEST_F(OrrelinFrameSetup, SegmentLengthsAreSummedAndStartIsFirstVertex) {
  // Segments 1.25, 2.75 and 0.33 long: 4.33 in all, 43.3 tenths.
  UsePath(*fx, Polyline({{2, 1}, {3.25, 1}, {3.25, 3.75}, {3.58, 3.75}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  EXPECT_NEAR(info->pathLength, 4.33, 1e-8);
  EXPECT_EQ(info->segmentCount, 3);
  // The lengths are added before rounding: 43.3 tenths give 44. Rounding each segment by itself
  // would give 13 + 28 + 4 = 45.
  EXPECT_EQ(info->sampleCount, 44);
  EXPECT_EQ(info->startX, 2.0);
  EXPECT_EQ(info->startY, 1.0);
}

TEST_F(OrrelinFrameSetup, PointPathHasNoLength) {
  // Three equal vertices make two segments of length 0. The record is still made and keeps the
  // segment count; only the samples come to 0.
  UsePath(*fx, Polyline({{3, 3}, {3, 3}, {3, 3}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pathLength, 0.0);
  EXPECT_EQ(info->sampleCount, 0);
  EXPECT_EQ(info->segmentCount, 2);
}

// Each failure case measures a frame first, so that a new record landing in
// the old one's memory would show its start point if it were not cleared.
TEST_F(OrrelinFrameSetup, FailedCheckoutIsNotCheckedInAndLeavesZeroLength) {
  UsePath(*fx, Polyline({{4, 5}, {14, 5}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  ASSERT_EQ(FrameRecord(*fx)->startX, 4.0);
  fx->accounting().AddFault({"PF_CheckoutPath", 1, 77});
  // A path error does not fail the command: setup returns no error and the record's zero length
  // carries the result.
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pathLength, 0.0);
  EXPECT_EQ(info->sampleCount, 0);
  EXPECT_EQ(info->startX, 0.0);
  EXPECT_EQ(info->startY, 0.0);
  // A failed checkout gives nothing to check in, so the check-in must be skipped here, unlike in
  // the cases where a later call fails.
  EXPECT_EQ(Calls("PF_CheckinPath"), 0u);
  EXPECT_EQ(Calls("PF_PathNumSegments"), 0u);
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
}

TEST_F(OrrelinFrameSetup, FailedLengthQueryOfSegment2Of4StopsTheMeasurement) {
  // Segments 1.25, 2.5, 3 and 4 pixels long.
  UsePath(*fx, Polyline({{4, 5}, {5.25, 5}, {7.75, 5}, {10.75, 5}, {14.75, 5}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  ASSERT_EQ(FrameRecord(*fx)->startX, 4.0);
  // Segments are numbered from 0, so the third length query is the one for segment 2.
  fx->accounting().AddFault({"PF_PathGetSegLength", 3, 55});
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  // The sum keeps what was measured before the error: 1.25 + 2.5 = 3.75, or 37.5 tenths, rounded
  // up to 38 samples.
  EXPECT_NEAR(info->pathLength, 3.75, 1e-9);
  EXPECT_EQ(info->sampleCount, 38);
  // The count is that of the whole path, not of the two segments that were measured.
  EXPECT_EQ(info->segmentCount, 4);
  // Segment 2 is still cleaned up; segment 3 and the start point make no call.
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 3u);
  EXPECT_EQ(Calls("PF_PathGetSegLength"), 3u);
  EXPECT_EQ(Calls("PF_PathCleanupSegLength"), 3u);
  EXPECT_EQ(Calls("PF_PathEvalSegLength"), 0u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
  // The record was cleared: the start point is the origin, not garbage.
  EXPECT_EQ(info->startX, 0.0);
  EXPECT_EQ(info->startY, 0.0);
  EXPECT_EQ(fx->accounting().outstanding().pathPreparations, 0);
}

TEST_F(OrrelinFrameSetup, FailedStartEvaluationLeavesTheOrigin) {
  UsePath(*fx, Polyline({{4, 5}, {14, 5}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  ASSERT_EQ(FrameRecord(*fx)->startX, 4.0);
  fx->accounting().AddFault({"PF_PathEvalSegLength", 1, 9});
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  // The length was complete before the start point was evaluated, so its 100 samples stand and
  // only the start point is lost.
  EXPECT_EQ(info->sampleCount, 100);
  EXPECT_EQ(info->startX, 0.0);
  EXPECT_EQ(info->startY, 0.0);
  EXPECT_EQ(Calls("PF_PathCleanupSegLength"), 2u);
  EXPECT_EQ(fx->accounting().outstanding().pathPreparations, 0);
}

TEST_F(OrrelinFrameSetup, OutOfMemoryGives4AndNoRecord) {
  UsePath(*fx, Polyline({{0, 0}, {10, 0}}));
  fx->accounting().AddFault({"host_new_handle", 1, 0});
  EXPECT_EQ(RunFrameSetup(), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(fx->outData().frame_data, nullptr);
  // The record is allocated before the path is checked out, so running out of memory leaves no
  // checkout to undo.
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
}

// A missing path-data suite after the checkout: 516, the path checked in, the
// suites released, and a cleared record that a render reads as no length.
TEST_F(OrrelinFrameSetup, MissingPathDataSuiteGives516AfterCheckingThePathIn) {
  UsePath(*fx, Polyline({{0, 0}, {10, 0}}));
  fx->accounting().WithholdSuite("PF Path Data Suite");
  // Unlike an error from a path call, a missing suite is returned to the host as the command's
  // result.
  EXPECT_EQ(RunFrameSetup(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 1u);
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
  const render_host::Outstanding o = fx->accounting().outstanding();
  EXPECT_EQ(o.pathCheckouts, 0);
  EXPECT_EQ(o.suites, 0);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->sampleCount, 0);
  EXPECT_EQ(info->pathLength, 0.0);
}

TEST_F(OrrelinFrameSetup, MissingPathQuerySuiteGives516) {
  UsePath(*fx, Polyline({{0, 0}, {10, 0}}));
  fx->accounting().WithholdSuite("PF Path Query Suite");
  EXPECT_EQ(RunFrameSetup(), PF_Err_BAD_CALLBACK_PARAM);
  // The missing query suite stops setup before the checkout, so there is no path to check in
  // either.
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
}

// The host's path data suite with every segment length replaced by one value,
// to see what frame setup makes of lengths no real path has.
struct LengthOverride {
  // The suite functions are plain function pointers without a context argument, so their state is
  // static. gReal and gValue must be set before the wrapper is installed; Acquire fills in
  // gRealData and gPatched.
  static inline const SPBasicSuite* gReal = nullptr;
  static inline const PF_PathDataSuite1* gRealData = nullptr;
  static inline PF_PathDataSuite1 gPatched{};
  static inline double gValue = 0.0;

  // The real query runs first, so the host still does its own accounting and its errors pass
  // through; only a successful result is replaced.
  static PF_Err GetSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg,
                             PF_PathSegPrepPtr* prep, double* length) {
    const PF_Err err = gRealData->PF_PathGetSegLength(ref, path, seg, prep, length);
    if (err == PF_Err_NONE) *length = gValue;
    return err;
  }
  static SPErr Acquire(const char* name, int32_t version, const void** suite) {
    const SPErr err = gReal->AcquireSuite(name, version, suite);
    if (err == kSPNoError && std::string(name) == kPFPathDataSuite) {
      gRealData = static_cast<const PF_PathDataSuite1*>(*suite);
      // The whole table is copied and one entry swapped, so all other path data calls reach the
      // host directly. The copy is static because the caller goes on using the pointer after
      // Acquire returns.
      gPatched = *gRealData;
      gPatched.PF_PathGetSegLength = GetSegLength;
      *suite = &gPatched;
    }
    return err;
  }
  // Release works by name and version, so the real host can balance its suite count without
  // knowing of the patched table.
  static SPErr Release(const char* name, int32_t version) {
    return gReal->ReleaseSuite(name, version);
  }
};

class OrrelinFrameSetupBadLength : public OrrelinFrameSetup,
                                   public ::testing::WithParamInterface<double> {};

// Not finite or negative: no samples, and the render copies its input.
TEST_P(OrrelinFrameSetupBadLength, GivesNoSamplesAndTheRenderCopies) {
  // With a single segment, the summed length is exactly the substituted value.
  UsePath(*fx, Polyline({{0, 0}, {10, 0}}));
  LengthOverride::gReal = fx->inData().pica_basicP;
  LengthOverride::gValue = GetParam();
  SPBasicSuite wrapper{LengthOverride::Acquire, LengthOverride::Release};
  fx->inData().pica_basicP = &wrapper;
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  // The wrapper is a local object, so the real suite goes back in before the render and before the
  // wrapper's lifetime ends.
  fx->inData().pica_basicP = const_cast<SPBasicSuite*>(LengthOverride::gReal);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  // Without a check, -1.0 would give ceil(-10) = -10 samples, and NaN or an infinity has no
  // integer value to convert to.
  EXPECT_EQ(info->sampleCount, 0);
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);

  // The render works from the record just made. One copy call and no path checkout show that it
  // took the copying route on a sample count of 0.
  fx->accounting().ResetCounts();
  EXPECT_EQ(fx->Command(PF_Cmd_RENDER, &output), PF_Err_NONE);
  EXPECT_TRUE(output == *input);
  EXPECT_EQ(Calls("copy"), 1u);
  EXPECT_EQ(Calls("PF_CheckoutPath"), 0u);
}

// NaN makes every ordered comparison false, so a test like length <= 0 would miss it, while
// positive infinity would pass length > 0; hence both are listed beside the negative values.
INSTANTIATE_TEST_SUITE_P(Lengths, OrrelinFrameSetupBadLength,
                         ::testing::Values(std::nan(""), HUGE_VAL, -HUGE_VAL, -1.0));

// A path of one vertex has no segments: nothing is measured or evaluated.
TEST_F(OrrelinFrameSetup, NoSegmentsMeasuresNothing) {
  UsePath(*fx, Polyline({{3, 3}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const PathFrameInfo* info = FrameRecord(*fx);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->segmentCount, 0);
  EXPECT_EQ(info->pathLength, 0.0);
  EXPECT_EQ(info->sampleCount, 0);
  EXPECT_EQ(Calls("PF_PathPrepareSegLength"), 0u);
  // The checkout itself succeeded, so the path must be checked in even though nothing was
  // measured.
  EXPECT_EQ(Calls("PF_CheckinPath"), 1u);
}

TEST_F(OrrelinFrameSetup, FrameSetdownFreesTheRecord) {
  UsePath(*fx, Polyline({{0, 0}, {10, 0}}));
  ASSERT_EQ(RunFrameSetup(), PF_Err_NONE);
  const int64_t handles = fx->accounting().outstanding().handles;
  EXPECT_EQ(fx->Command(PF_Cmd_FRAME_SETDOWN, &output), PF_Err_NONE);
  // The pointer is cleared along with the handle; a stale one would be handed back in and freed
  // again by the next frame setup.
  EXPECT_EQ(fx->outData().frame_data, nullptr);
  EXPECT_EQ(fx->accounting().outstanding().handles, handles - 1);
}

}  // namespace
