// A sequence rendered as a pipeline of three named stages:
//
//   read    a frame's pictures decoded on a small pool, up to `readers`
//           frames ahead of the renders
//   render  up to `renderers` frames at once, each on a renderer of its
//           own (a front-end's effect instance), started in frame order
//   write   encoders on a pool, up to `writers` frames at once; each
//           output is committed (put in place) and reported in frame order
//
// At most readers + renderers + writers frames are held at once, counted
// from the oldest not yet committed, so that memory stays bounded however
// long the sequence. Errors keep their order: the first frame whose read,
// render or write fails is the one reported, after every earlier frame was
// committed (or its own failure, being earlier, was reported instead);
// nothing of a later frame is committed, and later frames' outputs being
// written are discarded.
//
// Frame sources and sinks (image files here, movies alike) plug into the
// read and write stages through FrameSource and FrameSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "render_host/world.h"

namespace pipeline {

// One picture read, perhaps on another thread: the world, or the error
// reading it raised, thrown only when the frame that needs it asks, so that
// it is reported for that frame exactly as a read in turn would be.
struct ReadResult {
  std::shared_ptr<const render_host::World> world;
  std::exception_ptr error;

  std::shared_ptr<const render_host::World> Get() const {
    if (error) std::rethrow_exception(error);
    return world;
  }
};

// What the read stage hands the render stage for one frame.
struct FrameInputs {
  ReadResult input;
  std::map<std::string, ReadResult> layers;  // by the file's path at the frame
  double readMs = 0.0;                       // time spent reading them
};

// Input pictures by frame.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Frames that may be read at once; with 1, Read is called in frame order,
  // one call at a time.
  virtual int concurrency() const = 0;
  // Throws ToolError naming the file (or stream) and the problem.
  virtual std::shared_ptr<const render_host::World> Read(int64_t frame) = 0;
};

// An output frame encoded but not yet in place. Destroyed uncommitted, it
// leaves nothing behind (and whatever the target held before untouched).
class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  // Called in frame order. Throws ToolError naming the target.
  virtual void Commit() = 0;
  // For progress: the file (or stream) written.
  virtual std::string name() const = 0;
};

// Output pictures by frame.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Frames that may be encoded at once; with 1, Write is called in frame
  // order, one call at a time.
  virtual int concurrency() const = 0;
  // Encodes the frame. Throws ToolError naming the target.
  virtual std::unique_ptr<PendingOutput> Write(int64_t frame,
                                               const render_host::World& picture) = 0;
};

// Per-frame times, for --stats.
struct FrameTimes {
  double readMs = 0.0;    // reading the frame's files
  double waitedMs = 0.0;  // the part of it the render waited for
  double renderMs = 0.0;
  double writeMs = 0.0;
  double seconds = 0.0;  // from the start of its read to its commit
};

struct PipelineStages {
  // On a reader thread, several frames at once up to `readers`: frame
  // `index`'s pictures, errors held in the results.
  std::function<FrameInputs(size_t index)> read;
  // On a render thread: renders frame `index` from its pictures (which it
  // may extend, e.g. with readMs) on `renderer`, 0 to renderers - 1.
  // Frames are handed out in frame order (threads may begin them a little
  // out of it); a renderer has one frame at a time, and which frames it
  // gets depends on timing, so that a frame's output must not depend on
  // the frames its renderer rendered before. Returns the output, or null
  // to stop before this frame (interrupted).
  std::function<std::shared_ptr<const render_host::World>(size_t index, FrameInputs& inputs,
                                                          int renderer)>
      render;
  // On a writer thread, several frames at once up to `writers`.
  std::function<std::unique_ptr<PendingOutput>(size_t index, const render_host::World& output)>
      write;
  // On the calling thread, in frame order, after the frame's commit.
  std::function<void(size_t index, const PendingOutput& output, const FrameTimes& times)> written;
  // On the calling thread, before each frame's render starts: whether to
  // stop before it (interrupted). Optional.
  std::function<bool()> stop;
};

struct PipelineSizes {
  int readers = 2;
  int writers = 4;
  int renderers = 1;
};

struct PipelineResult {
  size_t written = 0;
  bool stopped = false;  // a stage asked to stop before the last frame
};

// Runs frames 0..count-1 through the stages. On a failure it throws the
// earliest failed frame's error once every earlier frame was committed and
// reported through `written`; when stopped, the frames already being
// written are committed first. A frame's write is reported only after
// every stage is done with it.
PipelineResult RunPipeline(size_t count, const PipelineStages& stages, PipelineSizes sizes);

// The most frames RunPipeline holds at once for `sizes`.
constexpr int FramesInFlight(PipelineSizes sizes) {
  return sizes.readers + sizes.renderers + sizes.writers;
}

}  // namespace pipeline
