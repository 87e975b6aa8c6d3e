// Which codec module reads or writes a file, loaded on first use.
//
// A file is read by the codec of its content (its first bytes), written by
// the codec of its extension's format. Each codec is a module of its own
// (media/image_codec.h), found as the media module is
// (core::LibraryModuleCandidates) and loaded once per process, from any
// thread; a module that is missing or does not load fails the file that
// needed it, naming its format and the module, and nothing else.
#pragma once

#include <string>

#include "media/image_codec.h"

namespace media {

// The codec for the file at `path` (readable, regular), by its content.
// Throws Failure naming `role`, the file, the format and the module when
// that module cannot be loaded.
const ImageCodec& CodecForReading(const std::string& path, const std::string& role);
// The codec that writes `format` ("png", "tiff", "openexr", "jpeg"); throws
// as above, naming the output `formatPath`.
const ImageCodec& CodecForWriting(const std::string& format, const std::string& formatPath);

// The share of threads the codecs' libraries use (0: their default), for
// those loaded and those loaded later.
void SetCodecThreads(int threads);

}  // namespace media
