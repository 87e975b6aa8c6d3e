#include "pipeline/frame_pipeline.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>

#include "pipeline/task_pool.h"

namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Reading {
  size_t index;
  Clock::time_point start;
  std::future<FrameInputs> inputs;
};

struct Encoded {
  std::unique_ptr<PendingOutput> output;
  double writeMs = 0.0;
};

struct Writing {
  size_t index;
  Clock::time_point start;  // of the frame's read
  FrameTimes times;
  std::future<Encoded> encoded;
};

}  // namespace

PipelineResult RunPipeline(size_t count, const PipelineStages& stages, PipelineSizes sizes) {
  sizes.readers = std::max(1, sizes.readers);
  sizes.writers = std::max(1, sizes.writers);
  PipelineResult result;
  // The pools are declared before the queues of futures: on every way out
  // the futures (and the outputs they hold, which remove their temporary
  // files) go first, then the pools wait for what still runs.
  TaskPool readers(sizes.readers);
  TaskPool writers(sizes.writers);
  std::deque<Reading> reading;
  std::deque<Writing> writing;

  // Commits the oldest write, waiting for it: its failure is thrown here,
  // before anything of a later frame.
  // Once a write failed, nothing after it may be committed.
  bool writeFailed = false;
  auto commitOldest = [&] {
    Writing w = std::move(writing.front());
    writing.pop_front();
    Encoded e;
    try {
      e = w.encoded.get();
      e.output->Commit();
    } catch (...) {
      writeFailed = true;
      throw;
    }
    ++result.written;
    w.times.writeMs = e.writeMs;
    w.times.seconds = std::chrono::duration<double>(Clock::now() - w.start).count();
    if (stages.written) stages.written(w.index, *e.output, w.times);
  };
  auto commitAll = [&] {
    while (!writing.empty()) commitOldest();
  };

  size_t nextRead = 0;
  auto readAhead = [&](size_t rendering) {
    // At most `readers` frames read at once, none further ahead than that.
    while (nextRead < count && reading.size() < static_cast<size_t>(sizes.readers) &&
           nextRead <= rendering + sizes.readers) {
      const size_t index = nextRead++;
      reading.push_back(
          {index, Clock::now(), readers.Submit([&stages, index] { return stages.read(index); })});
    }
  };

  for (size_t i = 0; i < count; ++i) {
    try {
      if (stages.stop && stages.stop()) {
        result.stopped = true;
        break;
      }
      readAhead(i);
      Reading r = std::move(reading.front());
      reading.pop_front();
      const Clock::time_point waitStart = Clock::now();
      FrameInputs inputs = r.inputs.get();
      FrameTimes times;
      times.waitedMs = Ms(Clock::now() - waitStart);
      readAhead(i);  // the next frames read while this one renders

      const Clock::time_point renderStart = Clock::now();
      std::shared_ptr<const render_host::World> output = stages.render(i, inputs);
      times.renderMs = Ms(Clock::now() - renderStart);
      times.readMs = inputs.readMs;
      inputs = FrameInputs();  // what the render keeps, it holds itself
      if (!output) {
        result.stopped = true;
        break;
      }
      // Finished writes are committed as soon as they are seen; with every
      // writer busy, the oldest is waited for, so that the bound holds.
      while (!writing.empty() && (writing.size() >= static_cast<size_t>(sizes.writers) ||
                                  writing.front().encoded.wait_for(std::chrono::seconds(0)) ==
                                      std::future_status::ready)) {
        commitOldest();
      }
      writing.push_back({i, r.start, times, writers.Submit([&stages, i, output] {
                           const Clock::time_point start = Clock::now();
                           Encoded e{stages.write(i, *output), 0.0};
                           e.writeMs = Ms(Clock::now() - start);
                           return e;
                         })});
    } catch (...) {
      // The earlier frames' writes are reported first: a failure of one of
      // them is the earlier failure.
      if (!writeFailed) commitAll();
      throw;
    }
  }
  commitAll();
  return result;
}

}  // namespace pipeline
