// Images kept between renders.
#include "preview/image_cache.h"

#include "core/file_names.h"
#include "media/image_file.h"

namespace preview {

namespace fs = std::filesystem;

std::shared_ptr<pipeline::MovieLayer> ImageCache::Movie(const std::string& path,
                                                        render_host::Depth depth,
                                                        const char* role) {
  const std::string key = path + '\n' + (depth == render_host::Depth::k16 ? "16" : "8");
  {
    std::lock_guard lock(mutex_);
    if (auto it = movies_.find(key); it != movies_.end()) return it->second;
  }
  auto movie = std::make_shared<pipeline::MovieLayer>(path, depth, role);
  std::lock_guard lock(mutex_);
  return movies_.try_emplace(key, std::move(movie)).first->second;
}

std::shared_ptr<const render_host::World> ImageCache::Get(const std::string& path,
                                                          render_host::Depth depth,
                                                          const char* role, int64_t frame) {
  const bool movie = core::IsMovieFile(path);
  const std::string key = movie ? path + '\n' + std::to_string(frame) : path;
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  const uintmax_t size = ec ? 0 : fs::file_size(path, ec);
  if (!ec) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.time == time && it->second.size == size &&
        it->second.depth == depth) {
      return it->second.world;
    }
  }
  // Read outside the lock; a file that cannot be looked at is read anyway,
  // so that the reader reports it.
  std::shared_ptr<const render_host::World> world;
  if (movie) {
    world = std::make_shared<const render_host::World>(Movie(path, depth, role)->Frame(frame));
  } else {
    world = std::make_shared<const render_host::World>(media::ReadImage(path, depth, role));
  }
  if (ec) return world;
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[key] = {time, size, depth, world};
  return world;
}

}  // namespace preview
