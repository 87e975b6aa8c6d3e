// How output files are compressed. Every choice for PNG, TIFF and OpenEXR is
// lossless: the files decode to the same pixels whatever is chosen, only
// their size and the time to write them change. JPEG's quality is its own
// (lossy) trade.
//
// --compression takes, by the output's format:
//   PNG      LEVEL[:FILTER]  deflate level 0 (none, fastest) .. 9 (smallest);
//                            FILTER none, sub, up, avg, paeth or adaptive
//   TIFF     none, lzw, zip or zip:LEVEL (1..9)
//   OpenEXR  none, rle, zip, zips, piz, pxr24 (lossless for half floats),
//            or zip:LEVEL / zips:LEVEL
//   JPEG     QUALITY 1..100
#pragma once

#include <string>

namespace fxhost {

// The PNG deflate level when none is asked for: measured on photo-like and
// noisy frames (see the README's table), it writes several times faster
// than level 6 for files a few percent larger.
constexpr int kDefaultPngLevel = 3;

struct EncodeOptions {
  int pngLevel = kDefaultPngLevel;
  // OpenImageIO's png:filter: 0 leaves the choice to libpng (adaptive, per
  // row); otherwise PNG_FILTER_* bits.
  int pngFilter = 0;
  std::string tiffCompression = "zip";
  std::string exrCompression = "zip";
  int jpegQuality = 95;
  // The input's channel layout, which PNG and TIFF outputs keep where the
  // render allows: no alpha channel when the input had none and every pixel
  // came out opaque, one grey channel when the input was grey and every
  // pixel came out grey. Otherwise (and by default) RGBA.
  bool inputAlpha = true;
  bool inputGrey = false;
};

// Options for files of `format` (OpenImageIO's name, as OutputFormatFor
// gives it) from --compression's text. Throws UsageError naming `source`
// and what the format takes.
EncodeOptions ParseCompression(const std::string& format, const std::string& text,
                               const std::string& source);

// The help text's summary of what --compression takes.
const char* CompressionHelp();

}  // namespace fxhost
