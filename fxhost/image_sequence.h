// Image files as the pipeline's frame source and sink: one file per frame,
// named by a frame number pattern (or one file for a still).
#pragma once

#include <string>

#include "fxhost/encode_options.h"
#include "fxhost/frame_pipeline.h"

namespace fxhost {

class ImageFileSource : public FrameSource {
 public:
  // `role` names the files in messages ("input").
  ImageFileSource(std::string pattern, fx::Depth depth, std::string role);
  int concurrency() const override;
  std::shared_ptr<const fx::World> Read(int64_t frame) override;

 private:
  std::string pattern_, role_;
  fx::Depth depth_;
};

// Each frame is written to a temporary file beside its target and renamed
// into place on commit (see AtomicOutput).
class ImageFileSink : public FrameSink {
 public:
  ImageFileSink(std::string pattern, EncodeOptions options);
  int concurrency() const override;
  std::unique_ptr<PendingOutput> Write(int64_t frame, const fx::World& picture) override;

 private:
  std::string pattern_;
  EncodeOptions options_;
};

}  // namespace fxhost
