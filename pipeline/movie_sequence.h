// Movies as the pipeline's frame source and sink: frame 1 of the sequence
// is the movie's first frame, and a movie written holds the rendered frames
// in order.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "media/atomic_output.h"
#include "media/movie_file.h"
#include "pipeline/frame_pipeline.h"

namespace pipeline {

class MovieFileSource : public FrameSource {
 public:
  // `role` names the movie in messages ("input").
  MovieFileSource(const std::string& path, render_host::Depth depth, const std::string& role,
                  const media::MovieColour& colour = {});
  int concurrency() const override;  // 1: decoded in order
  std::shared_ptr<const render_host::World> Read(int64_t frame) override;

 private:
  media::MovieReader reader_;
  render_host::Depth depth_;
};

// The frames are encoded into a temporary file beside the target, which is
// renamed into place when the last frame is committed: a movie appears
// complete or not at all.
class MovieFileSink : public FrameSink {
 public:
  // `frames` is how many frames the movie gets.
  MovieFileSink(const std::string& target, const media::MovieSettings& settings, size_t frames);
  ~MovieFileSink() override;
  int concurrency() const override;  // 1: encoded in order
  std::unique_ptr<PendingOutput> Write(int64_t frame, const render_host::World& picture) override;

 private:
  class Pending;
  media::AtomicOutput file_;
  media::MovieWriter writer_;
  size_t frames_, written_ = 0;
};

// A movie used as a layer: its frames by frame number, shared by the
// threads that read ahead.
class MovieLayer {
 public:
  // `role` names the movie in messages.
  MovieLayer(const std::string& path, render_host::Depth depth, const std::string& role = "layer");
  render_host::World Frame(int64_t frame);

 private:
  std::mutex mutex_;
  media::MovieReader reader_;
  render_host::Depth depth_;
};

}  // namespace pipeline
