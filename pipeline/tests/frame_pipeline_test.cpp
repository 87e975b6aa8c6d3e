// The frame pipeline with slow fake stages: frames reported in order while
// later ones finish first, the bound on frames held, several renderers each
// with one frame at a time, the first failure in frame order reported with
// every earlier frame committed and nothing of a later one, and stopping.
#include "pipeline/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using pipeline::FrameInputs;
using pipeline::PendingOutput;
using pipeline::PipelineSizes;
using pipeline::PipelineStages;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What the fake stages saw.
struct Log {
  std::atomic<int> held{0}, mostHeld{0};        // frames between read start and commit
  std::atomic<int> writing{0}, mostWriting{0};  // writes at once
  std::atomic<int> outputs{0}, mostOutputs{0};  // pending outputs alive
  std::atomic<int> rendering{0}, mostRendering{0};
  std::mutex mutex;
  std::vector<size_t> committed, reported;
  std::vector<size_t> renderStarts, writeStarts;  // in the order they started
  std::vector<std::atomic<int>> onRenderer = std::vector<std::atomic<int>>(8);
  std::atomic<bool> rendererShared{false};  // a renderer had two frames at once

  static void Raise(std::atomic<int>& value, std::atomic<int>& most) {
    const int now = ++value;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
};

class FakeOutput : public PendingOutput {
 public:
  FakeOutput(Log& log, size_t index) : log_(log), index_(index) {
    Log::Raise(log_.outputs, log_.mostOutputs);
  }
  ~FakeOutput() override { --log_.outputs; }
  void Commit() override {
    std::lock_guard<std::mutex> lock(log_.mutex);
    log_.committed.push_back(index_);
  }
  std::string name() const override { return "frame " + std::to_string(index_); }

 private:
  Log& log_;
  size_t index_;
};

// Reads take 1-3 ms; renders 0-4 ms, varying so that later frames' renders
// may end first; writes take longer for earlier frames, so that later
// frames finish first; `fail` names a stage and frame that throws.
struct Fault {
  const char* stage = "";  // "read", "render" or "write"
  size_t frame = 0;
  int delayMs = 0;  // before throwing
};

// The fault of `stage` at frame `i`, if any.
const Fault* FaultAt(const std::vector<Fault>& faults, const char* stage, size_t i) {
  for (const Fault& f : faults) {
    if (std::string(f.stage) == stage && f.frame == i) return &f;
  }
  return nullptr;
}

PipelineStages FakeStages(Log& log, const std::vector<Fault>& faults = {}) {
  PipelineStages stages;
  stages.read = [&log, faults](size_t i) {
    Log::Raise(log.held, log.mostHeld);
    SleepMs(1 + static_cast<int>(i % 3));
    FrameInputs in;
    if (const Fault* fault = FaultAt(faults, "read", i)) {
      SleepMs(fault->delayMs);
      in.input.error = std::make_exception_ptr(std::runtime_error("read " + std::to_string(i)));
    } else {
      in.input.world = std::make_shared<const render_host::World>(2, 2, render_host::Depth::k8);
    }
    return in;
  };
  stages.render = [&log, faults](size_t i, FrameInputs& in,
                                 int renderer) -> std::shared_ptr<const render_host::World> {
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      log.renderStarts.push_back(i);
    }
    if (++log.onRenderer[static_cast<size_t>(renderer)] > 1) log.rendererShared = true;
    Log::Raise(log.rendering, log.mostRendering);
    SleepMs(static_cast<int>((i * 7) % 5));
    --log.rendering;
    --log.onRenderer[static_cast<size_t>(renderer)];
    in.input.Get();  // a read failure is this frame's
    if (FaultAt(faults, "render", i)) {
      throw std::runtime_error("render " + std::to_string(i));
    }
    return std::make_shared<const render_host::World>(2, 2, render_host::Depth::k8);
  };
  stages.write = [&log, faults](size_t i,
                                const render_host::World&) -> std::unique_ptr<PendingOutput> {
    Log::Raise(log.writing, log.mostWriting);
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      log.writeStarts.push_back(i);
    }
    auto output = std::make_unique<FakeOutput>(log, i);
    SleepMs(static_cast<int>(12 - i % 12));
    --log.writing;
    if (const Fault* fault = FaultAt(faults, "write", i)) {
      SleepMs(fault->delayMs);
      throw std::runtime_error("write " + std::to_string(i));
    }
    return output;
  };
  stages.written = [&log](size_t i, const PendingOutput&, const pipeline::FrameTimes&) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.reported.push_back(i);
    --log.held;
  };
  return stages;
}

std::vector<size_t> Upto(size_t n) {
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

class PipelineSizesTest : public ::testing::TestWithParam<PipelineSizes> {};

TEST_P(PipelineSizesTest, ReportsInOrderAndHoldsAtMostTheBound) {
  Log log;
  const pipeline::PipelineResult result = pipeline::RunPipeline(30, FakeStages(log), GetParam());
  EXPECT_EQ(result.written, 30u);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(log.committed, Upto(30));
  EXPECT_EQ(log.reported, Upto(30));
  EXPECT_LE(log.mostHeld.load(), pipeline::FramesInFlight(GetParam()));
  EXPECT_LE(log.mostWriting.load(), GetParam().writers);
  // Written frames wait for the earlier ones with their outputs (temporary
  // files) held: no more of them than writers, however slow the oldest.
  EXPECT_LE(log.mostOutputs.load(), GetParam().writers);
  EXPECT_LE(log.mostRendering.load(), GetParam().renderers);
  // One writer: frames written in frame order, as a movie needs, although
  // later renders may end first.
  if (GetParam().writers == 1) {
    EXPECT_EQ(log.writeStarts, Upto(30));
  }
  EXPECT_FALSE(log.rendererShared.load());
  // Handed out in frame order: a render starts after those of at most
  // renderers - 1 later frames, which another thread began first.
  ASSERT_EQ(log.renderStarts.size(), 30u);
  for (size_t k = 0; k < 30; ++k) {
    const size_t i = log.renderStarts[k];
    EXPECT_LT(std::max(i, k) - std::min(i, k), static_cast<size_t>(GetParam().renderers))
        << "frame " << i << " started " << k << "th";
  }
  // The writers and renderers are used: slow ones overlap when there are
  // several.
  if (GetParam().writers > 1) {
    EXPECT_GT(log.mostWriting.load(), 1);
  }
  if (GetParam().renderers > 1) {
    EXPECT_GT(log.mostRendering.load(), 1);
  }
  EXPECT_EQ(log.outputs.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PipelineSizesTest,
                         ::testing::Values(PipelineSizes{1, 1}, PipelineSizes{2, 4},
                                           PipelineSizes{3, 8}, PipelineSizes{1, 1, 3},
                                           PipelineSizes{2, 4, 4}, PipelineSizes{4, 2, 8}));

struct FailureCase {
  const char* name;
  std::vector<Fault> faults;
  const char* error;  // what RunPipeline throws
  size_t committed;   // frames in place
};

class PipelineFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PipelineFailure, ReportsTheFirstFrameAfterEveryEarlierOne) {
  for (int renderers : {1, 4}) {
    SCOPED_TRACE(std::to_string(renderers) + " renderers");
    Log log;
    try {
      pipeline::RunPipeline(20, FakeStages(log, GetParam().faults), PipelineSizes{2, 4, renderers});
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
    EXPECT_EQ(log.committed, Upto(GetParam().committed));
    EXPECT_EQ(log.reported, Upto(GetParam().committed));
    // Every later frame's output was discarded, none committed.
    EXPECT_EQ(log.outputs.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineFailure,
    ::testing::Values(
        FailureCase{"ReadOfFrame5", {{"read", 5, 0}}, "read 5", 5},
        FailureCase{"RenderOfFrame7", {{"render", 7, 0}}, "render 7", 7},
        FailureCase{"WriteOfFrame3", {{"write", 3, 0}}, "write 3", 3},
        // Frame 4's write fails late, after frame 5's read failed: frame 4
        // is the earlier, and is the one reported.
        FailureCase{"SlowWriteBeforeAFailedRead", {{"write", 4, 60}, {"read", 5, 0}}, "write 4", 4},
        // Frame 9's write fails first in time, frame 3's later: 3 is reported.
        FailureCase{"EarlierWriteFailsLater", {{"write", 3, 60}, {"write", 9, 0}}, "write 3", 3},
        FailureCase{"FirstFrame", {{"read", 0, 0}}, "read 0", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pipeline, LaterFailureWaitsForAnEarlierWrite) {
  // Frame 6's render fails while frame 5's write is slowest: 5 is committed
  // before the failure of 6 is thrown.
  Log log;
  PipelineStages stages = FakeStages(log, {{"render", 6, 0}});
  auto write = stages.write;
  stages.write = [write](size_t i, const render_host::World& w) {
    if (i == 5) SleepMs(50);
    return write(i, w);
  };
  EXPECT_THROW(pipeline::RunPipeline(10, stages, PipelineSizes{2, 4}), std::runtime_error);
  EXPECT_EQ(log.committed, Upto(6));
}

TEST(Pipeline, StopCommitsTheFramesAlreadyRendered) {
  Log log;
  PipelineStages stages = FakeStages(log);
  std::atomic<int> renders{0};
  auto render = stages.render;
  stages.render = [&](size_t i, FrameInputs& in, int renderer) {
    ++renders;
    return render(i, in, renderer);
  };
  stages.stop = [&] { return renders.load() == 6; };
  const pipeline::PipelineResult result = pipeline::RunPipeline(20, stages, PipelineSizes{2, 4});
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.written, 6u);
  EXPECT_EQ(log.committed, Upto(6));
  EXPECT_EQ(log.outputs.load(), 0);
}

TEST(Pipeline, OneWriterTakesFramesInOrderWhenLaterRendersEndFirst) {
  // Every third frame renders slowly, so that the two after it are done
  // first; the writer, idle, must still wait for it.
  Log log;
  PipelineStages stages = FakeStages(log);
  auto render = stages.render;
  stages.render = [render](size_t i, FrameInputs& in, int renderer) {
    if (i % 3 == 0) SleepMs(15);
    return render(i, in, renderer);
  };
  stages.write = [&log](size_t i, const render_host::World&) -> std::unique_ptr<PendingOutput> {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.writeStarts.push_back(i);
    return std::make_unique<FakeOutput>(log, i);
  };
  pipeline::RunPipeline(12, stages, PipelineSizes{3, 1, 3});
  EXPECT_EQ(log.writeStarts, Upto(12));
  EXPECT_EQ(log.committed, Upto(12));
}

TEST(Pipeline, RenderAskingToStopKeepsTheEarlierFramesRenderedBesideIt) {
  // Frame 8 stops at once while frame 7, on another renderer, takes long:
  // 7 still renders and is committed, nothing after it.
  Log log;
  PipelineStages stages = FakeStages(log);
  auto render = stages.render;
  stages.render = [render](size_t i, FrameInputs& in,
                           int renderer) -> std::shared_ptr<const render_host::World> {
    if (i == 7) SleepMs(40);
    if (i == 8) return nullptr;
    return render(i, in, renderer);
  };
  const pipeline::PipelineResult result = pipeline::RunPipeline(20, stages, PipelineSizes{2, 4, 3});
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.written, 8u);
  EXPECT_EQ(log.committed, Upto(8));
  EXPECT_EQ(log.outputs.load(), 0);
}

}  // namespace
