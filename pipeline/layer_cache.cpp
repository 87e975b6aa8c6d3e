/*
 * Reads a layer picture for the first caller that asks and shares the result with later ones. That
 * caller puts a future in the map under the lock, reads with the lock released, then fulfils the
 * promise the others wait on.
 */
#include "pipeline/layer_cache.h"

#include <algorithm>

#include "media/image_file.h"
#include "media/movie_file.h"

namespace pipeline {

using core::IsMovieFile;
using media::ReadImage;

ReadResult LayerCache::Get(const std::string& path, int64_t frame, size_t index) {
  std::promise<ReadResult> reading;
  std::shared_future<ReadResult> other;  // a read by another frame
  const bool movie = IsMovieFile(path);
  // A movie needs an entry per frame, while a still file has one for the whole sequence.
  const std::string key = movie ? path + '\n' + std::to_string(frame) : path;
  std::shared_ptr<MovieLayer> reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, fresh] = entries_.try_emplace(key, Entry{{}, index});
    // Threads may ask out of frame order: after indexes 5 and 3 this stays 5, so Forget(5) keeps
    // the entry.
    it->second.lastIndex = std::max(it->second.lastIndex, index);
    if (fresh) {
      it->second.result = reading.get_future().share();
    } else {
      other = it->second.result;
    }
  }
  if (other.valid()) return other.get();
  ReadResult r;
  try {
    if (movie) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<MovieLayer>& m = movies_[path];
        if (!m) m = std::make_shared<MovieLayer>(path, depth_);
        reader = m;
      }
      r.world = std::make_shared<const render_host::World>(reader->Frame(frame));
    } else {
      int64_t clamped = 0;
      r.world =
          std::make_shared<const render_host::World>(ReadImage(path, depth_, "layer", &clamped));
      if (clamped > 0) {
        clampedPixels_ += clamped;
        ++clampedFiles_;
      }
    }
  } catch (...) {
    r.error = std::current_exception();
  }
  // Set after a failure too, so that waiting threads get the read's own error and not a broken
  // promise.
  reading.set_value(r);
  return r;
}

void LayerCache::Forget(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.second.lastIndex < index; });
}

}  // namespace pipeline
