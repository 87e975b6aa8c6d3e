// Layer pictures by file, shared by the frames of a sequence (a still
// layer serves every frame without being read again) and by the threads
// that read them: a file asked for by two threads at once is read once.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "pipeline/frame_pipeline.h"
#include "pipeline/movie_sequence.h"

namespace pipeline {

class LayerCache {
 public:
  explicit LayerCache(render_host::Depth depth) : depth_(depth) {}

  // The picture of `path` (a frame's file, or a movie) for the sequence's
  // frame `index`, numbered `frame`: read, or waited for while another
  // thread reads it. A failed read is held in the result.
  ReadResult Get(const std::string& path, int64_t frame, size_t index);
  // Forgets the pictures that no frame from `index` on has asked for.
  void Forget(size_t index);
  // Pixels of the layer files read so far that had values outside 0..1,
  // clamped (float files), and how many files had any.
  int64_t clampedPixels() const noexcept { return clampedPixels_; }
  int64_t clampedFiles() const noexcept { return clampedFiles_; }

 private:
  struct Entry {
    std::shared_future<ReadResult> result;
    size_t lastIndex;
  };
  render_host::Depth depth_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by file, and frame for movies
  std::map<std::string, std::shared_ptr<MovieLayer>> movies_;
  std::atomic<int64_t> clampedPixels_{0}, clampedFiles_{0};
};

}  // namespace pipeline
