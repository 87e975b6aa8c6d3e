#include "pipeline/frame_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pipeline/task_pool.h"

namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <typename T>
bool Ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Tasks finished, counted, so that the calling thread sleeps until one it
// has not seen yet, on whichever pool it ran.
class Events {
 public:
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  uint64_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  void WaitPast(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return count_ != seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t count_ = 0;
};

struct Rendered {
  std::shared_ptr<const render_host::World> output;
  double renderMs = 0.0;
  double readMs = 0.0;
};

struct Encoded {
  std::unique_ptr<PendingOutput> output;
  double writeMs = 0.0;
};

// One frame from the start of its read to its commit.
struct Frame {
  enum class State {
    kReading,
    kRead,
    kRendering,
    kRendered,
    kWriting,
    kEncoded,
    kFailed,   // `error` is the frame's, thrown when it is the oldest
    kStopped,  // its render asked to stop before it
  };
  size_t index = 0;
  State state = State::kReading;
  Clock::time_point start;                     // of the read
  std::optional<Clock::time_point> waitStart;  // a renderer was free, the read not done
  FrameTimes times;
  int renderer = -1;
  std::future<FrameInputs> reading;
  FrameInputs inputs;
  std::future<Rendered> rendering;
  std::shared_ptr<const render_host::World> output;
  std::future<Encoded> writing;
  std::unique_ptr<PendingOutput> encoded;
  std::exception_ptr error;
};

}  // namespace

namespace {

// The frames of one run: each frame's state, the stages' pools, and the
// steps that move frames along, taken in turn until nothing changes.
class Schedule {
 public:
  Schedule(size_t count, const PipelineStages& stages, const PipelineSizes& sizes)
      : stages_(stages),
        sizes_(sizes),
        window_(static_cast<size_t>(FramesInFlight(sizes))),
        readers_(sizes.readers, [this] { events_.Raise(); }),
        renderers_(sizes.renderers, [this] { events_.Raise(); }),
        writers_(sizes.writers, [this] { events_.Raise(); }),
        busy_(static_cast<size_t>(sizes.renderers), false),
        end_(count) {}

  PipelineResult Run() {
    for (;;) {
      const uint64_t seen = events_.count();
      do {
        changed_ = false;
        Collect();
        if (!Commit()) return result_;
        StartWrites();
        StartRenders();
        StartReads();
      } while (changed_);
      if (frames_.empty() && nextRead_ >= end_) break;
      events_.WaitPast(seen);
    }
    return result_;
  }

 private:
  // Frames from `index` on are let go: nothing of them is committed, and
  // what of them still runs is discarded when it ends. Every frame before
  // `index` has started its render already, so no renderer is needed again.
  void DropFrom(size_t index) {
    end_ = std::min(end_, index);
    while (!frames_.empty() && frames_.back().index >= index) {
      if (frames_.back().state == Frame::State::kReading) --reads_;
      frames_.pop_back();
    }
  }

  // Results of the tasks that have ended, taken into their frames.
  void Collect() {
    for (size_t k = 0; k < frames_.size(); ++k) {
      Frame& f = frames_[k];
      try {
        if (f.state == Frame::State::kReading && Ready(f.reading)) {
          changed_ = true;
          --reads_;
          f.state = Frame::State::kRead;
          f.inputs = f.reading.get();
          if (f.waitStart) f.times.waitedMs = Ms(Clock::now() - *f.waitStart);
        } else if (f.state == Frame::State::kRendering && Ready(f.rendering)) {
          changed_ = true;
          busy_[static_cast<size_t>(f.renderer)] = false;
          f.state = Frame::State::kRendered;
          Rendered r = f.rendering.get();
          f.times.renderMs = r.renderMs;
          f.times.readMs = r.readMs;
          if (!r.output) {
            f.state = Frame::State::kStopped;
            DropFrom(f.index + 1);
          }
          f.output = std::move(r.output);
        } else if (f.state == Frame::State::kWriting && Ready(f.writing)) {
          changed_ = true;
          f.state = Frame::State::kEncoded;
          Encoded e = f.writing.get();
          f.encoded = std::move(e.output);
          f.times.writeMs = e.writeMs;
        }
      } catch (...) {
        f.state = Frame::State::kFailed;
        f.error = std::current_exception();
        DropFrom(f.index + 1);
      }
    }
  }

  // The oldest frames in place and reported while they are encoded; the
  // oldest's failure is thrown here, after every earlier frame's commit.
  // Returns false once the oldest asked to stop.
  bool Commit() {
    while (!frames_.empty()) {
      Frame& f = frames_.front();
      if (f.state == Frame::State::kFailed) std::rethrow_exception(f.error);
      if (f.state == Frame::State::kStopped) {
        result_.stopped = true;
        frames_.clear();
        return false;
      }
      if (f.state != Frame::State::kEncoded) break;
      changed_ = true;
      f.encoded->Commit();
      ++result_.written;
      f.times.seconds = std::chrono::duration<double>(Clock::now() - f.start).count();
      if (stages_.written) stages_.written(f.index, *f.encoded, f.times);
      frames_.pop_front();
    }
    return true;
  }

  // In frame order, as a sink that takes one frame at a time needs, also
  // when a later frame's render ended first. A written frame keeps its
  // temporary file until every earlier one is committed, so no more than
  // `writers` frames are written or waiting: a slow early frame must not
  // let later ones fill the disk it needs.
  void StartWrites() {
    int pending = 0;  // written or being written, not yet committed
    for (Frame& f : frames_) {
      if (pending >= sizes_.writers) break;
      if (f.state == Frame::State::kWriting || f.state == Frame::State::kEncoded) {
        ++pending;
        continue;
      }
      if (f.state != Frame::State::kRendered) break;
      changed_ = true;
      ++pending;
      f.state = Frame::State::kWriting;
      f.writing = writers_.Submit([&stages = stages_, i = f.index, output = std::move(f.output)] {
        const Clock::time_point start = Clock::now();
        Encoded e{stages.write(i, *output), 0.0};
        e.writeMs = Ms(Clock::now() - start);
        return e;
      });
    }
  }

  // In frame order, each on a free renderer once its read is done.
  void StartRenders() {
    while (nextRender_ < end_ && nextRender_ < nextRead_) {
      auto free = std::find(busy_.begin(), busy_.end(), false);
      if (free == busy_.end()) break;
      Frame& f = frames_[nextRender_ - frames_.front().index];
      if (f.state == Frame::State::kReading && !f.waitStart) f.waitStart = Clock::now();
      if (f.state != Frame::State::kRead) break;
      changed_ = true;
      if (stages_.stop && stages_.stop()) {
        result_.stopped = true;
        DropFrom(nextRender_);
        break;
      }
      *free = true;
      f.renderer = static_cast<int>(free - busy_.begin());
      f.state = Frame::State::kRendering;
      f.rendering = renderers_.Submit([&stages = stages_, i = f.index, renderer = f.renderer,
                                       in = std::move(f.inputs)]() mutable {
        const Clock::time_point start = Clock::now();
        Rendered r;
        r.output = stages.render(i, in, renderer);
        r.renderMs = Ms(Clock::now() - start);
        r.readMs = in.readMs;
        in = FrameInputs();  // what the render keeps, it holds itself
        return r;
      });
      ++nextRender_;
    }
  }

  // At most `readers` at once, none more than `readers` ahead of the
  // renders, and none past the bound on frames held.
  void StartReads() {
    while (nextRead_ < end_ && reads_ < sizes_.readers &&
           nextRead_ < nextRender_ + static_cast<size_t>(sizes_.readers) &&
           (frames_.empty() || nextRead_ - frames_.front().index < window_)) {
      changed_ = true;
      ++reads_;
      Frame& f = frames_.emplace_back();
      f.index = nextRead_++;
      f.start = Clock::now();
      f.reading = readers_.Submit([&stages = stages_, i = f.index] { return stages.read(i); });
    }
  }

  const PipelineStages& stages_;
  const PipelineSizes sizes_;
  const size_t window_;
  PipelineResult result_;
  Events events_;
  // The pools are declared before the frames: on every way out the frames'
  // futures (and the outputs they hold, which remove their temporary files)
  // go first, then the pools wait for what still runs.
  TaskPool readers_, renderers_, writers_;
  std::deque<Frame> frames_;  // from the oldest not committed, in frame order
  std::vector<bool> busy_;    // by renderer
  size_t end_;                // frames from here on are neither read nor rendered
  size_t nextRead_ = 0, nextRender_ = 0;
  int reads_ = 0;  // running
  bool changed_ = false;
};

}  // namespace

PipelineResult RunPipeline(size_t count, const PipelineStages& stages, PipelineSizes sizes) {
  sizes.readers = std::max(1, sizes.readers);
  sizes.writers = std::max(1, sizes.writers);
  sizes.renderers = std::max(1, sizes.renderers);
  return Schedule(count, stages, sizes).Run();
}

}  // namespace pipeline
