#include "codecs/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace codecs {
namespace {

constexpr size_t kWindow = 32768;
// Pieces smaller than this cost more in flushes and threads than they save;
// larger than the other, zlib's 32-bit counts would not hold them.
constexpr size_t kMinPiece = size_t{256} * 1024;
constexpr size_t kMaxPiece = size_t{1} << 30;

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// One piece of the stream: raw deflate of data[start, end), primed with the
// window before it, ended by a sync flush (the last by the stream's end).
struct Piece {
  size_t start = 0, end = 0;
  std::vector<uint8_t> out;
  uLong adler = 1;
  bool failed = false;
};

void DeflatePiece(const std::vector<uint8_t>& data, int level, bool filtered, bool last,
                  Piece& piece) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    piece.failed = true;
    return;
  }
  const size_t size = piece.end - piece.start;
  if (piece.start > 0) {
    const size_t primed = std::min(kWindow, piece.start);
    deflateSetDictionary(&z, data.data() + piece.start - primed, static_cast<uInt>(primed));
  }
  // A sync flush adds at most a few bytes to what deflateBound allows.
  piece.out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
  z.next_in = const_cast<Bytef*>(data.data() + piece.start);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = piece.out.data();
  z.avail_out = static_cast<uInt>(piece.out.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  piece.failed = last ? result != Z_STREAM_END : (result != Z_OK || z.avail_in != 0);
  piece.out.resize(piece.out.size() - z.avail_out);
  deflateEnd(&z);
  piece.adler = adler32_z(1, data.data() + piece.start, size);
}

}  // namespace

void AppendFilteredRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes,
                       PngFilter filter, std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(filter));
  const size_t at = out.size();
  out.resize(at + rowBytes);
  uint8_t* o = out.data() + at;
  const size_t p = std::min(pixelBytes, rowBytes);
  // One loop per filter, so that each is a plain loop the compiler can
  // vectorise; the first pixel has no left neighbour, the first row none
  // above.
  switch (filter) {
    case PngFilter::kNone:
      std::copy(row, row + rowBytes, o);
      break;
    case PngFilter::kSub:
      std::copy(row, row + p, o);
      for (size_t i = p; i < rowBytes; ++i) o[i] = static_cast<uint8_t>(row[i] - row[i - p]);
      break;
    case PngFilter::kUp:
      if (above == nullptr) {
        std::copy(row, row + rowBytes, o);
      } else {
        for (size_t i = 0; i < rowBytes; ++i) o[i] = static_cast<uint8_t>(row[i] - above[i]);
      }
      break;
    case PngFilter::kAverage:
      for (size_t i = 0; i < rowBytes; ++i) {
        const int left = i >= p ? row[i - p] : 0;
        const int up = above != nullptr ? above[i] : 0;
        o[i] = static_cast<uint8_t>(row[i] - ((left + up) >> 1));
      }
      break;
    case PngFilter::kPaeth:
      for (size_t i = 0; i < rowBytes; ++i) {
        const int left = i >= p ? row[i - p] : 0;
        const int up = above != nullptr ? above[i] : 0;
        const int corner = above != nullptr && i >= p ? above[i - p] : 0;
        o[i] = static_cast<uint8_t>(row[i] - Paeth(left, up, corner));
      }
      break;
  }
}

std::vector<uint8_t> DeflateInPieces(const std::vector<uint8_t>& data, int level, int threads,
                                     bool filtered) {
  const size_t workers = static_cast<size_t>(std::max(1, threads));
  const size_t count = std::max({size_t{1}, std::min(data.size() / kMinPiece, workers),
                                 (data.size() + kMaxPiece - 1) / kMaxPiece});
  std::vector<Piece> pieces(count);
  for (size_t i = 0; i < count; ++i) {
    pieces[i].start = data.size() * i / count;
    pieces[i].end = data.size() * (i + 1) / count;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < count;) {
      DeflatePiece(data, level, filtered, i + 1 == count, pieces[i]);
    }
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min(workers, count); ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();

  // The zlib header: a 32 KB window, the level's class, the check bits.
  const unsigned cmf = 0x78;
  unsigned flg = (level < 2 ? 0u : level < 6 ? 1u : level == 6 ? 2u : 3u) << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  std::vector<uint8_t> stream{static_cast<uint8_t>(cmf), static_cast<uint8_t>(flg)};
  uLong adler = 1;
  for (const Piece& p : pieces) {
    if (p.failed) throw std::runtime_error("deflate failed");
    stream.insert(stream.end(), p.out.begin(), p.out.end());
    adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.end - p.start));
  }
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<uint8_t>(adler >> shift));
  return stream;
}

}  // namespace codecs
