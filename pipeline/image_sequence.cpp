/*
 * Reads and writes one image file per frame, the frame number put into a pattern by AtFrame. The
 * source decodes a file into a shared world; the sink encodes a picture into a pending output, a
 * file or the standard stream, which takes its place only when the caller commits it. Both count
 * clamped pixels and frames in atomics, since several threads may be in Read or Write at once.
 */
#include "pipeline/image_sequence.h"

#include "core/render_settings.h"
#include "media/atomic_output.h"
#include "media/image_file.h"
#include "media/standard_streams.h"

namespace pipeline {

using core::AtFrame;
using core::IsStandardStream;
using media::AtomicOutput;
using media::EncodeOptions;
using media::ReadImage;
using media::StandardOutput;
using media::WriteImage;

namespace {

// Files are independent: any number may be read or written at once.
constexpr int kFilesAtOnce = 64;

class PendingFile : public PendingOutput {
 public:
  explicit PendingFile(std::string target) : file_(std::move(target)) {}
  AtomicOutput& file() noexcept { return file_; }
  void Commit() override { file_.Commit(); }
  std::string name() const override { return file_.target(); }

 private:
  AtomicOutput file_;
};

}  // namespace

ImageFileSource::ImageFileSource(std::string pattern, render_host::Depth depth, std::string role)
    : pattern_(std::move(pattern)), role_(std::move(role)), depth_(depth) {}

int ImageFileSource::concurrency() const { return kFilesAtOnce; }

std::shared_ptr<const render_host::World> ImageFileSource::Read(int64_t frame) {
  int64_t clamped = 0;
  auto world = std::make_shared<const render_host::World>(
      ReadImage(AtFrame(pattern_, frame), depth_, role_, &clamped));
  // A frame counts once however many of its pixels were clamped: results of 0, 12 and 3 over three
  // frames add 15 pixels and 2 frames.
  if (clamped > 0) {
    clampedPixels_ += clamped;
    ++clampedFrames_;
  }
  return world;
}

// The picture for standard output, encoded in memory, copied out on commit.
class PendingStream : public PendingOutput {
 public:
  StandardOutput& stream() noexcept { return stream_; }
  void Commit() override { stream_.Commit(); }
  std::string name() const override { return "standard output"; }

 private:
  StandardOutput stream_;
};

ImageFileSink::ImageFileSink(std::string pattern, EncodeOptions options,
                             std::string streamFormatPath)
    : pattern_(std::move(pattern)),
      options_(std::move(options)),
      streamFormatPath_(std::move(streamFormatPath)) {}

int ImageFileSink::concurrency() const { return kFilesAtOnce; }

std::unique_ptr<PendingOutput> ImageFileSink::Write(int64_t frame,
                                                    const render_host::World& picture) {
  int64_t clamped = 0;
  // The stream has no file name to take a format from, so streamFormatPath_ gives it, and the
  // frame number goes unused.
  if (IsStandardStream(pattern_)) {
    auto pending = std::make_unique<PendingStream>();
    WriteImage(picture, pending->stream().fd(), streamFormatPath_, options_, &clamped);
    Count(clamped);
    return pending;
  }
  // The pending output owns the file before encoding starts, so if WriteImage throws, the
  // half-written file is discarded with it.
  auto pending = std::make_unique<PendingFile>(AtFrame(pattern_, frame));
  WriteImage(picture, pending->file().fd(), pending->file().target(), options_, &clamped);
  Count(clamped);
  return pending;
}

void ImageFileSink::Count(int64_t clamped) noexcept {
  if (clamped > 0) {
    clampedPixels_ += clamped;
    ++clampedFrames_;
  }
}

}  // namespace pipeline
