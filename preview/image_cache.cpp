// Images kept between renders.
#include "preview/image_cache.h"

#include "media/image_file.h"

namespace preview {

using media::ReadImage;

namespace fs = std::filesystem;

std::shared_ptr<const render_host::World> ImageCache::Get(const std::string& path,
                                                          render_host::Depth depth,
                                                          const char* role) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  const uintmax_t size = ec ? 0 : fs::file_size(path, ec);
  if (!ec) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.time == time && it->second.size == size &&
        it->second.depth == depth) {
      return it->second.world;
    }
  }
  // Read outside the lock; a file that cannot be looked at is read anyway,
  // so that ReadImage reports it.
  auto world = std::make_shared<const render_host::World>(ReadImage(path, depth, role));
  if (ec) return world;
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[path] = {time, size, depth, world};
  return world;
}

}  // namespace preview
