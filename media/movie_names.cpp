// The movie containers and their default encoders, known without FFmpeg
// (built into both the tool and the movie module).
#include "core/file_names.h"
#include "media/movie_file.h"

namespace media {

const char* MovieExtensions() { return ".mp4, .mov, .mkv, .webm"; }

std::string DefaultMovieCodec(const std::string& path) {
  const std::string ext = core::LowerExtension(path);
  if (ext == ".mkv") return "ffv1";
  if (ext == ".mov") return "png";
  if (ext == ".mp4") return "libx264";
  if (ext == ".webm") return "libvpx-vp9";
  return "";
}

}  // namespace media
