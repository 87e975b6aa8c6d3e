// Image files as the pipeline's frame source and sink: one file per frame,
// named by a frame number pattern (or one file for a still).
#pragma once

#include <atomic>
#include <string>

#include "media/encode_options.h"
#include "pipeline/frame_pipeline.h"

namespace pipeline {

class ImageFileSource : public FrameSource {
 public:
  // `role` names the files in messages ("input").
  ImageFileSource(std::string pattern, render_host::Depth depth, std::string role);
  int concurrency() const override;
  std::shared_ptr<const render_host::World> Read(int64_t frame) override;
  // Pixels read so far with values outside 0..1, clamped (float files), and
  // in how many frames.
  int64_t clampedPixels() const noexcept { return clampedPixels_; }
  int64_t clampedFrames() const noexcept { return clampedFrames_; }

 private:
  std::string pattern_, role_;
  render_host::Depth depth_;
  std::atomic<int64_t> clampedPixels_{0}, clampedFrames_{0};
};

// Each frame is written to a temporary file beside its target and renamed
// into place on commit (see AtomicOutput).
class ImageFileSink : public FrameSink {
 public:
  // A pattern of "-" writes the one picture to standard output, in the
  // format of `streamFormatPath`'s extension ("-.png").
  ImageFileSink(std::string pattern, media::EncodeOptions options,
                std::string streamFormatPath = "");
  int concurrency() const override;
  std::unique_ptr<PendingOutput> Write(int64_t frame, const render_host::World& picture) override;
  // Pixels of float renders written so far with values outside 0..1,
  // clamped into formats that hold no floats (PNG, JPEG), and in how many
  // frames.
  int64_t clampedPixels() const noexcept { return clampedPixels_; }
  int64_t clampedFrames() const noexcept { return clampedFrames_; }

 private:
  void Count(int64_t clamped) noexcept;

  std::string pattern_;
  media::EncodeOptions options_;
  std::string streamFormatPath_;
  std::atomic<int64_t> clampedPixels_{0}, clampedFrames_{0};
};

}  // namespace pipeline
