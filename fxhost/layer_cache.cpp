/*
 * Lets frames on several threads share layer images. The first Get() of a path reads the file
 * outside the lock while others wait on its shared future; Forget() drops entries by frame index.
 */
#include "fxhost/layer_cache.h"

#include <algorithm>

#include "fxhost/image_file.h"

namespace fxhost {

ReadResult LayerCache::Get(const std::string& path, size_t index) {
  std::promise<ReadResult> reading;
  std::shared_future<ReadResult> other;  // a read by another frame
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, fresh] = entries_.try_emplace(path, Entry{{}, index});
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
    r.world = std::make_shared<const fx::World>(ReadImage(path, depth_, "layer"));
  } catch (...) {
    // Kept in the result, not thrown, so that set_value() is still reached and waiting frames get
    // the same error.
    r.error = std::current_exception();
  }
  reading.set_value(r);
  return r;
}

void LayerCache::Forget(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Strictly less: an entry last wanted by frame index itself stays.
  std::erase_if(entries_, [&](const auto& e) { return e.second.lastIndex < index; });
}

}  // namespace fxhost
