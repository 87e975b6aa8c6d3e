/*
 * Reads movie frames as worlds and encodes worlds into a single movie file. The input source and
 * MovieLayer both decode through MovieFrame; the source relies on being called one frame at a
 * time, while MovieLayer takes a lock because several threads may share it. The sink encodes
 * pictures in the order they arrive.
 */
#include "pipeline/movie_sequence.h"

#include "core/messages.h"

namespace pipeline {

using media::MovieSettings;

namespace {

// Movies hold 8 or 16 bits: a float render's frames are read at 16 and
// widened, exactly.
render_host::World MovieFrame(media::MovieReader& reader, int64_t frame, render_host::Depth depth) {
  if (depth != render_host::Depth::kFloat) return reader.Frame(frame, depth);
  return reader.Frame(frame, render_host::Depth::k16).ConvertedTo(render_host::Depth::kFloat);
}

}  // namespace

MovieFileSource::MovieFileSource(const std::string& path, render_host::Depth depth,
                                 const std::string& role, const media::MovieColour& colour)
    : reader_(path, role, colour), depth_(depth) {}

int MovieFileSource::concurrency() const { return 1; }

std::shared_ptr<const render_host::World> MovieFileSource::Read(int64_t frame) {
  return std::make_shared<const render_host::World>(MovieFrame(reader_, frame, depth_));
}

// A frame is in the encoder once written; the last one's commit finishes
// the movie and puts it in place.
class MovieFileSink::Pending : public PendingOutput {
 public:
  // Holds a reference, so the sink must outlive its pending outputs.
  Pending(MovieFileSink& sink, bool last) : sink_(sink), last_(last) {}
  void Commit() override {
    if (!last_) return;
    // Finished before the file is committed, so that an incomplete movie never takes the target's
    // place.
    sink_.writer_.Finish();
    sink_.file_.Commit();
  }
  std::string name() const override { return sink_.file_.target(); }

 private:
  MovieFileSink& sink_;
  bool last_;
};

// The writer takes file_'s descriptor, so file_ must be declared before writer_.
MovieFileSink::MovieFileSink(const std::string& target, const MovieSettings& settings,
                             size_t frames)
    : file_(target), writer_(file_.fd(), target, settings), frames_(frames) {}

MovieFileSink::~MovieFileSink() = default;

int MovieFileSink::concurrency() const { return 1; }

std::unique_ptr<PendingOutput> MovieFileSink::Write(int64_t, const render_host::World& picture) {
  writer_.Write(picture);
  ++written_;
  // Counted by calls, not frame numbers: the write that brings written_ to frames_ gets the
  // finishing commit, and with fewer writes the movie is never put in place.
  return std::make_unique<Pending>(*this, written_ == frames_);
}

MovieLayer::MovieLayer(const std::string& path, render_host::Depth depth, const std::string& role)
    : reader_(path, role), depth_(depth) {}

render_host::World MovieLayer::Frame(int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return MovieFrame(reader_, frame, depth_);
}

}  // namespace pipeline
