// How output files are compressed. Every choice for PNG, TIFF and OpenEXR is
// lossless: the files decode to the same pixels whatever is chosen, only
// their size and the time to write them change. JPEG's quality is its own
// (lossy) trade.
//
// --compression takes, by the output's format:
//   PNG      LEVEL[:FILTER]  deflate level 0 (none, fastest) .. 9 (smallest);
//                            FILTER none, sub, up (default), avg, paeth or
//                            adaptive (libpng's choice per row)
//   TIFF     none, lzw, zip or zip:LEVEL (1..9)
//   OpenEXR  none, rle, zip, zips, piz, pxr24 (lossless for half floats),
//            or zip:LEVEL / zips:LEVEL
//   JPEG     QUALITY 1..100
#pragma once

#include <string>

namespace media {

// The PNG deflate level and row filter when none is asked for, from the
// table in docs/performance.md. Level 3 is where the sizes level off: 1 and 2 gain less
// time than they lose size, 4 to 9 take up to 14 times longer for at most
// 11% less. The "up" filter (each row less the one above) costs a fraction
// of libpng's adaptive choice, which tries all five filters on every row,
// for files at most a few percent larger, and none on noise.
constexpr int kDefaultPngLevel = 3;
constexpr int kDefaultPngFilter = 32;  // PNG_FILTER_UP

struct EncodeOptions {
  int pngLevel = kDefaultPngLevel;
  // OpenImageIO's png:filter: PNG_FILTER_* bits, or 0 to leave the choice
  // to libpng (adaptive, per row).
  int pngFilter = kDefaultPngFilter;
  std::string tiffCompression = "zip";
  std::string exrCompression = "zip";
  int jpegQuality = 95;
  // The input's channel layout, which PNG and TIFF outputs keep where the
  // render allows: no alpha channel when the input had none and every pixel
  // came out opaque, one grey channel when the input was grey and every
  // pixel came out grey. Otherwise (and by default) RGBA.
  bool inputAlpha = true;
  bool inputGrey = false;
  // A float world's OpenEXR holds 32-bit floats; otherwise halves (which
  // every 8- and 16-bit world's values fit exactly).
  bool exrFloat = false;
};

// Options for files of `format` (OpenImageIO's name, as OutputFormatFor
// gives it) from --compression's text. Throws UsageError naming `source`
// and what the format takes.
EncodeOptions ParseCompression(const std::string& format, const std::string& text,
                               const std::string& source);

// The help text's summary of what --compression takes.
const char* CompressionHelp();

}  // namespace media
