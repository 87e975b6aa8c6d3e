// A PNG's image data made on several threads: the rows filtered with one
// filter type, then deflated in pieces side by side, each piece primed with
// the 32 KB before it and ended on a byte boundary, so that the pieces join
// into the one zlib stream the IDAT chunks carry. Decoders see an ordinary
// stream; the pixels are those of a serial encode, the file a little larger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codecs {

// PNG's filter types, as the rows' first byte gives them.
enum class PngFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Appends `row` (`rowBytes` bytes, samples as the file holds them) to `out`,
// prefixed with its filter type byte and filtered by `filter` against
// `above` (the row before it, or null for the first), with `pixelBytes`
// bytes per pixel (at least 1).
void AppendFilteredRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes,
                       PngFilter filter, std::vector<uint8_t>& out);

// The zlib stream of `data` at deflate `level` (0 to 9), made on up to
// `threads` threads; `filtered` chooses zlib's strategy for filtered rows,
// as libpng does.
std::vector<uint8_t> DeflateInPieces(const std::vector<uint8_t>& data, int level, int threads,
                                     bool filtered);

}  // namespace codecs
