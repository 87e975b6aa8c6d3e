// Images kept between renders.
#include "preview/image_cache.h"

#include "core/file_names.h"
#include "core/messages.h"
#include "media/image_file.h"

namespace preview {

namespace fs = std::filesystem;

// Hands out decoded images, looked up by file name (plus frame number for a movie) and reused only
// while the stored time, size and depth still match. One Get works from a name; the other works
// from an opened descriptor and also compares device and inode. On a miss, both go to ReadImage
// or, for movies, to a layer shared through Movie. One mutex guards both maps but is not held
// while an image is read, so two threads may read the same image and the later insertion stays.
std::shared_ptr<pipeline::MovieLayer> ImageCache::Movie(const std::string& path,
                                                        render_host::Depth depth, const char* role,
                                                        const std::string& file) {
  const std::string key = file + '\n' + (depth == render_host::Depth::k16 ? "16" : "8");
  {
    std::lock_guard lock(mutex_);
    if (auto it = movies_.find(key); it != movies_.end()) return it->second;
  }
  auto movie = std::make_shared<pipeline::MovieLayer>(path, depth, role);
  std::lock_guard lock(mutex_);
  // If another thread added this key while the layer was being opened, try_emplace keeps that one
  // and drops this, so both callers share one layer.
  return movies_.try_emplace(key, std::move(movie)).first->second;
}

std::shared_ptr<const render_host::World> ImageCache::Get(const std::string& path,
                                                          render_host::Depth depth,
                                                          const char* role, int64_t frame) {
  const bool movie = core::IsMovieFile(path);
  // Frame 3 of "a.mov" gets the key "a.mov\n3". Depth is not in the key, so a request at another
  // depth replaces the entry.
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
    world =
        std::make_shared<const render_host::World>(Movie(path, depth, role, path)->Frame(frame));
  } else {
    world = std::make_shared<const render_host::World>(media::ReadImage(path, depth, role));
  }
  // Without a time and size a later change to the file could not be noticed, so the image is not
  // kept.
  if (ec) return world;
  std::lock_guard lock(mutex_);
  // Images already handed out survive the clearing, as their callers share ownership.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[key] = {time, size, depth, world};
  return world;
}

namespace {

// A reader's message names the descriptor's path; the user gave another.
[[noreturn]] void Renamed(const core::ToolError& e, const std::string& from,
                          const std::string& to) {
  std::string message = e.what();
  for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at)) {
    message.replace(at, from.size(), to);
    // Resume after the inserted text: if `to` contains `from`, searching it again would never end.
    at += to.size();
  }
  throw core::ToolError(e.exitCode(), message);
}

}  // namespace

std::shared_ptr<const render_host::World> ImageCache::Get(const std::string& path,
                                                          const OpenedFile& file,
                                                          render_host::Depth depth,
                                                          const char* role, int64_t frame) {
  const struct stat& st = file.status();
  const bool movie = core::IsMovieFile(path);
  const std::string key = movie ? path + '\n' + std::to_string(frame) : path;
  // Time and size come from the opened file's status, so the name is not looked up again.
  const auto time = fs::file_time_type(std::chrono::seconds(st.st_mtim.tv_sec) +
                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  const auto size = static_cast<uintmax_t>(st.st_size);
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
        it->second.time == time && it->second.size == size && it->second.depth == depth) {
      return it->second.world;
    }
  }
  std::shared_ptr<const render_host::World> world;
  try {
    if (movie) {
      // The descriptor's path cannot identify the movie, as its number may be reused for another
      // file once this one closes.
      const std::string identity = path + '\n' + std::to_string(st.st_dev) + ':' +
                                   std::to_string(st.st_ino) + ':' + std::to_string(size);
      world = std::make_shared<const render_host::World>(
          Movie(file.path(), depth, role, identity)->Frame(frame));
    } else {
      world =
          std::make_shared<const render_host::World>(media::ReadImage(file.path(), depth, role));
    }
  } catch (const core::ToolError& e) {
    Renamed(e, file.path(), path);
  }
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[key] = {time, size, depth, world, st.st_dev, st.st_ino};
  return world;
}

}  // namespace preview
