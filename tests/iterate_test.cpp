// iterate on several threads: every pixel exactly once, the first error in
// row-major order, progress, cancel, and identical renders for any thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "test_support.h"

namespace render_host::test {
namespace {

// Every Iterate test runs once per entry. 16 is more than the 10 and 13 rows of the smallest
// worlds below, so some runs have more threads than rows.
const int kThreadCounts[] = {1, 2, 3, 7, 16};

// Shared by all threads of one iterate. The counts are atomic so that a pixel wrongly visited
// twice is still counted right; `seen` can be plain because each call writes only its own pixel's
// element. The vectors get their full size here, since atomics cannot be moved when a vector
// grows.
struct Visits {
  int width = 0;
  std::vector<std::atomic<int>> count;
  std::vector<PF_Pixel> seen;  // the `in` pixel of each call
  explicit Visits(int w, int h) : width(w), count(size_t(w) * h), seen(size_t(w) * h) {}
};

// Writes the coordinates into the output pixel, so a result stored at the wrong place shows up.
// They are cut to 8 bits: row 256 writes 0 again, so only worlds up to 256 pixels a side can be
// checked this way.
PF_Err Visit(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
  auto* v = static_cast<Visits*>(refcon);
  const size_t i = size_t(y) * v->width + x;
  v->count[i].fetch_add(1);
  v->seen[i] = *in;
  *out = PF_Pixel{1, uint8_t(x), uint8_t(y), 7};
  return PF_Err_NONE;
}

// The suite pointers are fetched from `fx`, so `fx` must stay declared before them: members are
// initialised in the order of declaration.
class Iterate : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<EffectInstance> fx = Fixture();
  const PF_Iterate8Suite1* suite8 = SuiteOf<PF_Iterate8Suite1>(*fx, kPFIterate8Suite);
  const PF_Iterate16Suite1* suite16 = SuiteOf<PF_Iterate16Suite1>(*fx, kPFIterate16Suite);
  const PF_IterateFloatSuite1* suiteFloat =
      SuiteOf<PF_IterateFloatSuite1>(*fx, kPFIterateFloatSuite);
  void SetUp() override { fx->SetThreads(GetParam()); }
};

TEST_P(Iterate, VisitsEveryPixelOnceWithItsSourcePixel) {
  const int w = 61, h = 37;
  auto src = World8(40, 30, Pattern8);  // smaller: the rest reads transparent
  World dst(w, h, Depth::k8);
  Visits v(w, h);
  ASSERT_EQ(suite8->iterate(&fx->inData(), 0, h, src->def(), nullptr, &v, Visit, dst.def()),
            PF_Err_NONE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      ASSERT_EQ(v.count[i].load(), 1) << x << "," << y;
      // The source covers only columns 0 to 39 and rows 0 to 29 of the 61 by 37 output; pixel (40,
      // 0) must already be handed in as all zeros.
      const PF_Pixel want = (x < 40 && y < 30) ? Pattern8(x, y) : PF_Pixel{0, 0, 0, 0};
      ASSERT_EQ(v.seen[i], want) << x << "," << y;
      ASSERT_EQ(dst.At8(x, y), (PF_Pixel{1, uint8_t(x), uint8_t(y), 7}));
    }
  }
  // One iterate counts as one call, however many threads shared its rows.
  EXPECT_EQ(fx->accounting().Calls("iterate8"), 1u);
}

TEST_P(Iterate, AreaLimitsTheCalls) {
  World dst(20, 10, Depth::k8);
  Visits v(20, 10);
  // Right and bottom are exclusive: columns 3 to 16 and rows 2 to 8, so 14 * 7 = 98 calls. Source
  // and destination are the same world here.
  const PF_LRect area{3, 2, 17, 9};
  ASSERT_EQ(suite8->iterate(&fx->inData(), 0, 1, dst.def(), &area, &v, Visit, dst.def()),
            PF_Err_NONE);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(v.count[size_t(y) * 20 + x].load(), (x >= 3 && x < 17 && y >= 2 && y < 9) ? 1 : 0);
}

struct FailInfo {
  int width;
  std::atomic<int64_t> calls{0};
  std::vector<std::atomic<int>> called;
  explicit FailInfo(int w, int h) : width(w), called(size_t(w) * h) {}
};

// Fails with 1000 + index on a scatter of pixels from (5, 9) onwards.
PF_Err FailScatter(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel*) {
  auto* f = static_cast<FailInfo*>(refcon);
  const int index = y * f->width + x;
  f->called[size_t(index)].store(1);
  f->calls.fetch_add(1);
  // The code names the pixel that failed, so the test can tell which of many errors came back.
  if (index >= 9 * f->width + 5 && index % 7 == 3) return 1000 + index;
  return PF_Err_NONE;
}

// Several threads may hit failing pixels at about the same time, and a later one may fail first.
// The result must still be the error a single thread would meet first.
TEST_P(Iterate, ReturnsTheFirstErrorInRowMajorOrder) {
  const int w = 64, h = 200;
  World dst(w, h, Depth::k8);
  FailInfo f(w, h);
  // 9 * 64 + 5 = 581 is a multiple of 7, so the loop moves on to 584, which is pixel (8, 9), and
  // iterate must return 1584.
  int first = 9 * w + 5;
  while (first % 7 != 3) ++first;
  EXPECT_EQ(suite8->iterate(&fx->inData(), 0, h, nullptr, nullptr, &f, FailScatter, dst.def()),
            1000 + first);
  // No pixel before the failing one may be skipped, even if another thread stopped early. Pixels
  // after it are left unchecked, as they may or may not have been called.
  for (int i = 0; i <= first; ++i) ASSERT_EQ(f.called[size_t(i)].load(), 1) << i;
}

PF_Err Copy16(void*, int32_t, int32_t, PF_Pixel16* in, PF_Pixel16* out) {
  *out = *in;
  return PF_Err_NONE;
}

TEST_P(Iterate, SixteenBitCopiesTheSource) {
  auto src = World16(33, 17, Pattern16);
  World dst(33, 17, Depth::k16);
  ASSERT_EQ(suite16->iterate(&fx->inData(), 0, 1, src->def(), nullptr, nullptr, Copy16, dst.def()),
            PF_Err_NONE);
  EXPECT_TRUE(dst == *src);
  // A world of the other depth is refused.
  World dst8(33, 17, Depth::k8);
  EXPECT_EQ(suite16->iterate(&fx->inData(), 0, 1, src->def(), nullptr, nullptr, Copy16, dst8.def()),
            PF_Err_BAD_CALLBACK_PARAM);
}

// The float pixel function gets the source pixel as it is, beyond 0..1 too.
PF_Err HalveFloat(void*, int32_t, int32_t, PF_PixelFloat* in, PF_PixelFloat* out) {
  *out = PF_PixelFloat{in->alpha, in->red * 0.5f, in->green * 0.5f, in->blue * 0.5f};
  return PF_Err_NONE;
}

TEST_P(Iterate, FloatPassesValuesBeyondZeroToOne) {
  World src(21, 13, Depth::kFloat), dst(21, 13, Depth::kFloat);
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 21; ++x)
      src.AtFloat(x, y) = {1.0f, 3.0f * static_cast<float>(x), -1.0f * static_cast<float>(y),
                           0.25f};
  }
  ASSERT_EQ(
      suiteFloat->iterate(&fx->inData(), 0, 1, src.def(), nullptr, nullptr, HalveFloat, dst.def()),
      PF_Err_NONE);
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 21; ++x) {
      // Exact comparison is fine, since these small values and their halves have exact float
      // forms: column 20 holds 60 and gives 30, row 12 holds -12 and gives -6.
      ASSERT_EQ(dst.AtFloat(x, y).red, 1.5f * x);
      ASSERT_EQ(dst.AtFloat(x, y).green, -0.5f * y);
    }
  }
  EXPECT_EQ(fx->accounting().Calls("iterateFloat"), 1u);
  // Each depth's suite refuses the others' worlds, a source included.
  World w16(21, 13, Depth::k16), w8(21, 13, Depth::k8);
  // A null source leaves the destination as the only world that can be refused.
  EXPECT_EQ(
      suiteFloat->iterate(&fx->inData(), 0, 1, nullptr, nullptr, nullptr, HalveFloat, w16.def()),
      PF_Err_BAD_CALLBACK_PARAM);
  // Here the destination is right and only the source has the wrong depth.
  EXPECT_EQ(
      suiteFloat->iterate(&fx->inData(), 0, 1, w8.def(), nullptr, nullptr, HalveFloat, dst.def()),
      PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(suite16->iterate(&fx->inData(), 0, 1, nullptr, nullptr, nullptr, Copy16, dst.def()),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(suite8->iterate(&fx->inData(), 0, 1, nullptr, nullptr, nullptr, Visit, dst.def()),
            PF_Err_BAD_CALLBACK_PARAM);
}

// Progress may repeat a value but not go back, must stay within the range passed to iterate, and
// must end exactly at its total.
TEST_P(Iterate, ReportsProgressOnTheCommandThread) {
  World dst(50, 300, Depth::k8);
  Visits v(50, 300);
  std::vector<std::pair<int64_t, int64_t>> seen;
  const auto me = std::this_thread::get_id();
  bool otherThread = false;
  fx->SetProgressCallback([&](int64_t done, int64_t total) {
    if (std::this_thread::get_id() != me) otherThread = true;
    seen.emplace_back(done, total);
  });
  // The range starts at 100, not 0, to show that reports are offset by the caller's start value.
  ASSERT_EQ(suite8->iterate(&fx->inData(), 100, 400, nullptr, nullptr, &v, Visit, dst.def()),
            PF_Err_NONE);
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<int64_t, int64_t>{400, 400}));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].first, 100);
    EXPECT_LE(seen[i].first, 400);
    if (i) {
      EXPECT_GE(seen[i].first, seen[i - 1].first);
    }
  }
}

struct CancelInfo {
  EffectInstance* fx;
  std::atomic<int64_t> calls{0};
};

PF_Err CancelOnFirstCall(void* refcon, int32_t, int32_t, PF_Pixel*, PF_Pixel*) {
  auto* c = static_cast<CancelInfo*>(refcon);
  // fetch_add returns the value before the addition, so exactly one call sees 0 and cancels,
  // whichever thread makes it.
  if (c->calls.fetch_add(1) == 0) c->fx->Cancel();
  return PF_Err_NONE;
}

TEST_P(Iterate, HonoursCancel) {
  World dst(100, 400, Depth::k8);
  CancelInfo c{fx.get()};
  EXPECT_EQ(
      suite8->iterate(&fx->inData(), 0, 1, nullptr, nullptr, &c, CancelOnFirstCall, dst.def()),
      PF_Interrupt_CANCEL);
  // Calls already under way on other threads may still finish, so the test asks only for fewer
  // than all 40000.
  EXPECT_LT(c.calls.load(), 100 * 400);
  // Still cancelled: the next iterate makes no call at all.
  const int64_t before = c.calls.load();
  EXPECT_EQ(
      suite8->iterate(&fx->inData(), 0, 1, nullptr, nullptr, &c, CancelOnFirstCall, dst.def()),
      PF_Interrupt_CANCEL);
  EXPECT_EQ(c.calls.load(), before);
  // A cancel stays in force across iterates until it is cleared.
  fx->ClearCancel();
  // With the counter starting at 1, fetch_add never returns 0 in this run.
  c.calls = 1;  // no further cancel
  EXPECT_EQ(
      suite8->iterate(&fx->inData(), 0, 1, nullptr, nullptr, &c, CancelOnFirstCall, dst.def()),
      PF_Err_NONE);
}

struct SampleInfo {
  PF_InData* in;
  PF_SampPB pb;
};

PF_Err SampleShifted(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel* out) {
  auto* s = static_cast<SampleInfo*>(refcon);
  // Coordinates have 65536 steps per pixel, so this samples about 0.31 to the right and 0.11 up.
  // Pixel (2, 1) asks for (151072, 58536); row 0 asks for -7000, just above the source.
  return s->in->utils->subpixel_sample(s->in->effect_ref, x * 65536 + 20000, y * 65536 - 7000,
                                       &s->pb, out);
}

TEST_P(Iterate, SamplerCallsAreCountedFromWorkers) {
  auto src = World8(45, 31, Pattern8);
  World dst(45, 31, Depth::k8);
  SampleInfo s{&fx->inData(), {}};
  s.pb.src = src->def();
  const uint64_t before = fx->accounting().Calls("subpixel_sample");
  ASSERT_EQ(suite8->iterate(&fx->inData(), 0, 1, src->def(), nullptr, &s, SampleShifted, dst.def()),
            PF_Err_NONE);
  // One sample per pixel makes 1395 calls. An increment lost between threads would make the
  // difference smaller.
  EXPECT_EQ(fx->accounting().Calls("subpixel_sample") - before, 45u * 31u);
}

// From row 5 on, every row has failing pixels, so several threads can fail together. The render
// must return the code of pixel (2, 5), 1000 + 117 = 1117, passed through the module unchanged.
TEST_P(Iterate, ModuleFailingOnARowReturnsItsFirstError) {
  EffectInstance failing(Module::Load(ModulePath("fx_fails_on_row")));
  failing.SetThreads(GetParam());
  failing.SetInput(World8(23, 40, Pattern8));
  World out;
  EXPECT_EQ(failing.Render(&out), 1000 + 5 * 23 + 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, Iterate, ::testing::ValuesIn(kThreadCounts));

// The fixture's sampling render, byte for byte the same on any thread count.
TEST(Determinism, SameOutputForEveryThreadCount) {
  // Each render gets an instance of its own, so nothing kept from an earlier run can hide a
  // difference.
  auto render = [](int threads, Depth depth) {
    auto fx = Fixture();
    fx->SetThreads(threads);
    fx->SetInput(depth == Depth::k8 ? World8(123, 77, Pattern8) : World16(123, 77, Pattern16));
    fx->SetFloat("Offset", 0.37);
    World out;
    EXPECT_EQ(fx->Render(&out), PF_Err_NONE);
    return out;
  };
  for (Depth depth : {Depth::k8, Depth::k16}) {
    const World serial = render(1, depth);
    // 0 is accepted as a thread count too and must give the same image.
    for (int threads : {2, 3, 7, 16, 0}) {
      EXPECT_TRUE(render(threads, depth) == serial) << threads << " threads";
    }
  }
}

// The module would run iterate 100000 times. The third progress report cancels from inside the
// callback, and the module returns the first non-zero result, so the code reaches Render's caller
// and the call count stays below the full number.
TEST(Cancel, ALongRenderStopsWithTheInterruptCode) {
  EffectInstance fx(Module::Load(ModulePath("fx_cancel_loop")));
  fx.SetInput(World8(64, 64, Pattern8));
  int reports = 0;
  fx.SetProgressCallback([&](int64_t, int64_t) {
    if (++reports == 3) fx.Cancel();
  });
  World out;
  EXPECT_EQ(fx.Render(&out), PF_Interrupt_CANCEL);
  EXPECT_LT(fx.accounting().Calls("iterate8"), 100000u);
}

}  // namespace
}  // namespace render_host::test
