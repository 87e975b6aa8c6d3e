// The versions of the image and movie libraries this build was made
// against, from their headers: telling them loads none of them.
#pragma once

#include <string>

namespace media {

// "image files: libpng 1.6.39 and OpenImageIO 2.4.7, movies: FFmpeg
// (libavformat 59.27.100)".
std::string BuiltLibraryVersions();

}  // namespace media
