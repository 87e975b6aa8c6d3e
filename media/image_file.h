// Image files in and out of worlds, through each format's codec module
// (media/image_codecs.h).
//
// The conversions are exact integer formulas, so that a world written to a
// 16-bit file and read back is unchanged (a 16-bit file from elsewhere has
// 65536 levels to the world's 32769 and loses at most its lowest bit):
//   8-bit file, 8-bit world:    as is
//   16-bit file c16 -> world:   (c16 * 32768 + 32767) / 65535
//   world c15 -> 16-bit file:   (c15 * 65535 + 16384) / 32768
//   8-bit file, 16-bit world:   (c8 * 32768 + 127) / 255
//   16-bit world -> 8-bit file: (c15 * 255 + 16384) / 32768
//   float files:                clamped to 0..1, rounded to 0..255 or 0..32768
// Files without alpha get full alpha. Premultiplied files (OpenEXR, TIFF with
// associated alpha) are un-premultiplied into the world and premultiplied
// again on output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/encode_options.h"
#include "render_host/world.h"

namespace media {

constexpr uint16_t File16ToWorld(uint16_t c16) noexcept {
  return static_cast<uint16_t>((uint32_t{c16} * 32768u + 32767u) / 65535u);
}
constexpr uint16_t WorldToFile16(uint16_t c15) noexcept {
  return static_cast<uint16_t>((uint32_t{c15} * 65535u + 16384u) / 32768u);
}
constexpr uint16_t File8ToWorld16(uint8_t c8) noexcept {
  return static_cast<uint16_t>((uint32_t{c8} * 32768u + 127u) / 255u);
}
constexpr uint8_t World16ToFile8(uint16_t c15) noexcept {
  return static_cast<uint8_t>((uint32_t{c15} * 255u + 16384u) / 32768u);
}
// Clamped to 0..1 (NaN as 0) and rounded to the nearest step.
uint8_t FloatToWorld8(float v) noexcept;
uint16_t FloatToWorld16(float v) noexcept;

// What a file holds, from its header alone.
struct ImageHeader {
  int width = 0, height = 0, channels = 0;
  bool deep = false;   // more than 8 bits per channel
  bool alpha = false;  // has an alpha channel
  bool grey = false;   // one colour channel
  std::string format;  // the codec's name: "png", "openexr", ...
};

// `role` names the file in messages ("input", "layer 'Map Layer'", ...).
// Every problem throws ToolError (exit 1) naming the file: missing,
// unreadable, not a regular file, not an image, empty, wider or higher than
// 30000 pixels, more pixels than MaxPixels(), truncated.
ImageHeader ReadImageHeader(const std::string& path, const std::string& role);
// Float files' values are clamped to 0..1; `clampedPixels`, when given,
// grows by the number of pixels that had a value outside (or NaN).
render_host::World ReadImage(const std::string& path, render_host::Depth depth,
                             const std::string& role, int64_t* clampedPixels = nullptr);

// The format an output path asks for by its extension ("png", "tiff",
// "openexr", "jpeg"), or nullopt.
std::optional<std::string> OutputFormatFor(const std::string& path);
// The extensions understood, for messages and --help.
const char* OutputExtensions();

// Writes `world` to the open file `fd` (empty, at its start) in the format
// of `formatPath`'s extension (the temporary file of an atomic output has
// none of its own). PNG and TIFF get the world's depth (8 or 16 bits),
// OpenEXR half floats premultiplied, JPEG 8 bits composited over black,
// having no alpha. `options` chooses the compression; pixels do not depend
// on it (but for JPEG's quality). Every failure of the encoder or of the
// file throws ToolError (exit 1) naming `formatPath` and the reason.
void WriteImage(const render_host::World& world, int fd, const std::string& formatPath,
                const EncodeOptions& options = {});
// The same into a file created or truncated at `path`.
void WriteImage(const render_host::World& world, const std::string& path,
                const std::string& formatPath, const EncodeOptions& options = {});

}  // namespace media
