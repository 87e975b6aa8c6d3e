// Images read from files, kept between renders while the file is unchanged
// (same modification time and size), so that dragging a slider does not
// read the input and its layers again for every render. Movies are read
// frame by frame as `render` reads them (pipeline/movie_sequence.h), each
// movie kept open. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pipeline/movie_sequence.h"
#include "preview/allowed_folders.h"
#include "render_host/world.h"

namespace preview {

class ImageCache {
 public:
  // At most this many images are held; the next one clears the cache.
  static constexpr size_t kMaxEntries = 8;

  // The file's image at `depth`, read with ReadImage (which names the file
  // and `role` in its errors) unless held already; of a movie, its frame
  // `frame` (1 = the first).
  std::shared_ptr<const render_host::World> Get(const std::string& path, render_host::Depth depth,
                                                const char* role, int64_t frame = 1);
  // The same for a file opened already, named `path` in messages: what is
  // read is `file`, whatever `path` leads to now, and a cached image is
  // taken only if it was read from the same file (device and inode).
  std::shared_ptr<const render_host::World> Get(const std::string& path, const OpenedFile& file,
                                                render_host::Depth depth, const char* role,
                                                int64_t frame = 1);

 private:
  struct Entry {
    std::filesystem::file_time_type time;
    uintmax_t size = 0;
    render_host::Depth depth = render_host::Depth::k8;
    std::shared_ptr<const render_host::World> world;
    dev_t device = 0;  // of an opened file; 0 for one read by name
    ino_t inode = 0;
  };
  std::shared_ptr<pipeline::MovieLayer> Movie(const std::string& path, render_host::Depth depth,
                                              const char* role, const std::string& key);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by file, and frame for movies
  std::map<std::string, std::shared_ptr<pipeline::MovieLayer>> movies_;  // by file and depth
};

}  // namespace preview
