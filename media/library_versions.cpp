// The libraries' versions from their headers alone (no symbol of theirs).
#include "media/library_versions.h"

#include <OpenImageIO/oiioversion.h>
#include <png.h>

extern "C" {
#include <libavformat/version.h>
}

namespace media {

std::string BuiltLibraryVersions() {
  return std::string("image files: libpng ") + PNG_LIBPNG_VER_STRING + " and OpenImageIO " +
         OIIO_VERSION_STRING + ", movies: FFmpeg (libavformat " +
         std::to_string(LIBAVFORMAT_VERSION_MAJOR) + "." +
         std::to_string(LIBAVFORMAT_VERSION_MINOR) + "." +
         std::to_string(LIBAVFORMAT_VERSION_MICRO) + ")";
}

}  // namespace media
