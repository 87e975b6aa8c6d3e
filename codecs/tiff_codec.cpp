// fxhost_tiff.so: TIFF files through libtiff (media/image_codec.h), with the
// samples OpenImageIO's reader gave and the files its writer wrote.
//
// Read here: grey (min-is-black) and RGB, with or without extra channels,
// 8 and 16-bit unsigned integers, 16 and 32-bit floats, contiguous or
// planar, in strips or tiles, in any compression libtiff decodes. The rare
// rest is left to the OpenImageIO module (kLeaveToGeneralCodec), which
// converts it its own way: palettes, 1 to 4 and 12-bit or signed or 32-bit
// integer samples, doubles, min-is-white, YCbCr, CMYK, CIELab and LogLuv.
#include <Imath/half.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codecs/float_samples.h"
#include "media/image_codec.h"
#include "plugin_api/support/plugin_export.h"

namespace codecs {

namespace {

// libtiff's messages for one file; warnings (unknown tags and the like)
// are dropped, as OpenImageIO dropped them, instead of reaching stderr.
struct Messages {
  std::string error;
};

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<Messages*>(user);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  messages->error = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;  // handled: libtiff's global handler stays quiet
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Options carrying the per-file handlers.
struct OpenOptions {
  explicit OpenOptions(Messages& messages) : options(TIFFOpenOptionsAlloc()) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
  }
  ~OpenOptions() { TIFFOpenOptionsFree(options); }
  OpenOptions(const OpenOptions&) = delete;
  OpenOptions& operator=(const OpenOptions&) = delete;
  TIFFOpenOptions* options;
};

// Why a file cannot be read; Declined when it is left to the general codec.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct Declined : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TiffReader final : public media::ImageReader {
 public:
  static std::unique_ptr<TiffReader> Open(const std::string& path, std::string& error) {
    std::unique_ptr<TiffReader> reader(new TiffReader);
    {
      OpenOptions options(reader->messages_);
      reader->tiff_ = TIFFOpenExt(path.c_str(), "r", options.options);
    }
    if (!reader->tiff_) {
      error = reader->messages_.error.empty() ? "not a TIFF file" : reader->messages_.error;
      return nullptr;
    }
    try {
      reader->ReadLayout();
    } catch (const Declined&) {
      error = media::kLeaveToGeneralCodec;
      return nullptr;
    } catch (const Damaged& e) {
      error = e.what();
      return nullptr;
    }
    return reader;
  }

  ~TiffReader() override {
    if (tiff_) TIFFClose(tiff_);
  }

  const media::CodecHeader& header() const noexcept override { return header_; }

  bool ReadRows(int y0, int y1, media::SampleType type, void* rows) override {
    try {
      if (type == header_.type) {
        CopyRows(y0, y1, static_cast<uint8_t*>(rows));
        return true;
      }
      // Floats were asked for: the band as stored first.
      band_.resize(RowBytes() * (y1 - y0));
      CopyRows(y0, y1, band_.data());
      const size_t count = static_cast<size_t>(header_.width) * header_.channels * (y1 - y0);
      auto* out = static_cast<float*>(rows);
      if (header_.type == media::SampleType::kHalf) {
        const auto* halves = reinterpret_cast<const Imath::half*>(band_.data());
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(halves[i]);
      } else {
        IntegersToFloat(header_.type, band_.data(), count, out);
      }
      return true;
    } catch (const Damaged& e) {
      error_ = e.what();
      return false;
    }
  }

  bool Finish() override { return true; }
  std::string error() const override { return error_; }

 private:
  TiffReader() = default;

  void CopyRows(int y0, int y1, uint8_t* out) {
    const size_t rowBytes = RowBytes();
    for (int y = y0; y < y1; ++y, out += rowBytes) {
      if (y < blockY0_ || y >= blockY0_ + blockRows_) DecodeBlockRow(y / blockHeight_);
      std::memcpy(out, &block_[static_cast<size_t>(y - blockY0_) * rowBytes], rowBytes);
    }
  }

  size_t RowBytes() const {
    return static_cast<size_t>(header_.width) * header_.channels * bytesPerSample_;
  }

  void ReadLayout() {
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &channels_);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits_);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &sampleFormat_);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar_);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression_);
    if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric)) {
      throw Declined("no photometric interpretation");
    }
    int colour = 0;
    if (photometric == PHOTOMETRIC_MINISBLACK) {
      colour = 1;
    } else if (photometric == PHOTOMETRIC_RGB && channels_ >= 3) {
      colour = 3;
    } else {
      throw Declined("photometric interpretation " + std::to_string(photometric));
    }
    if (sampleFormat_ == SAMPLEFORMAT_UINT && bits_ == 8) {
      header_.type = media::SampleType::kUint8;
    } else if (sampleFormat_ == SAMPLEFORMAT_UINT && bits_ == 16) {
      header_.type = media::SampleType::kUint16;
    } else if (sampleFormat_ == SAMPLEFORMAT_IEEEFP && bits_ == 16) {
      header_.type = media::SampleType::kHalf;
    } else if (sampleFormat_ == SAMPLEFORMAT_IEEEFP && bits_ == 32) {
      header_.type = media::SampleType::kFloat;
    } else {
      throw Declined(std::to_string(bits_) + "-bit samples of format " +
                     std::to_string(sampleFormat_));
    }
    // A compression this libtiff cannot decode gets OpenImageIO's message.
    if (!TIFFIsCODECConfigured(compression_)) {
      throw Declined("compression " + std::to_string(compression_));
    }
    bytesPerSample_ = bits_ / 8;
    header_.width = static_cast<int>(width);
    header_.height = static_cast<int>(height);
    header_.channels = channels_;
    header_.format = "tiff";
    FindAlpha(colour);

    tiled_ = TIFFIsTiled(tiff_);
    if (tiled_) {
      uint32_t tileWidth = 0, tileHeight = 0;
      TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tileHeight);
      if (tileWidth == 0 || tileHeight == 0) throw Damaged("tiles of no size");
      tileWidth_ = static_cast<int>(tileWidth);
      blockHeight_ = static_cast<int>(tileHeight);
    } else {
      uint32_t rowsPerStrip = height;
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      blockHeight_ =
          static_cast<int>(std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(height, 1)));
    }
  }

  // As OpenImageIO named channels: four or more make the fourth alpha
  // unless ExtraSamples says what the extra channels are; only unassociated
  // alpha is straight.
  void FindAlpha(int colour) {
    int alpha = channels_ >= 4 ? 3 : -1;
    bool unassociated = false;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) {
      for (int i = 0, c = colour; i < extraCount && c < channels_; ++i, ++c) {
        if (extra[i] == EXTRASAMPLE_ASSOCALPHA) {
          alpha = c;
        } else if (extra[i] == EXTRASAMPLE_UNASSALPHA) {
          alpha = c;
          unassociated = true;
        } else if (alpha == c) {
          alpha = -1;
        }
      }
    }
    header_.alphaChannel = alpha;
    header_.premultiplied = !unassociated;
  }

  [[noreturn]] void Undecodable() {
    throw Damaged(messages_.error.empty() ? "the data cannot be decoded" : messages_.error);
  }

  // Decodes the strips (or tiles) of block row `index` into block_, as
  // contiguous rows of every channel.
  void DecodeBlockRow(int index) {
    blockY0_ = index * blockHeight_;
    blockRows_ = std::min(blockHeight_, header_.height - blockY0_);
    const size_t rowBytes = RowBytes();
    block_.resize(rowBytes * blockHeight_);
    const int planes = planar_ == PLANARCONFIG_SEPARATE ? channels_ : 1;
    const int perPlane = planes == 1 ? channels_ : 1;
    const size_t sampleBytes = bytesPerSample_;
    if (!tiled_) {
      // A strip of a plane holds its rows packed; a contiguous strip is
      // already the block.
      for (int plane = 0; plane < planes; ++plane) {
        const uint32_t strip =
            TIFFComputeStrip(tiff_, static_cast<uint32_t>(blockY0_), static_cast<uint16_t>(plane));
        uint8_t* target =
            planes == 1 ? block_.data() : ScratchFor(rowBytes / channels_ * blockHeight_);
        const tmsize_t want = static_cast<tmsize_t>(rowBytes / planes * blockRows_);
        if (TIFFReadEncodedStrip(tiff_, strip, target, want) < 0) Undecodable();
        if (planes > 1) Interleave(target, plane, header_.width, blockRows_, header_.width);
      }
      return;
    }
    const size_t tileBytes = static_cast<size_t>(TIFFTileSize(tiff_));
    uint8_t* tile = ScratchFor(tileBytes);
    const size_t tileRowBytes = static_cast<size_t>(tileWidth_) * perPlane * sampleBytes;
    for (int plane = 0; plane < planes; ++plane) {
      for (int x0 = 0; x0 < header_.width; x0 += tileWidth_) {
        const uint32_t number =
            TIFFComputeTile(tiff_, static_cast<uint32_t>(x0), static_cast<uint32_t>(blockY0_), 0,
                            static_cast<uint16_t>(plane));
        if (TIFFReadEncodedTile(tiff_, number, tile, static_cast<tmsize_t>(tileBytes)) < 0) {
          Undecodable();
        }
        const int columns = std::min(tileWidth_, header_.width - x0);
        if (planes == 1) {
          for (int r = 0; r < blockRows_; ++r) {
            std::memcpy(&block_[r * rowBytes + static_cast<size_t>(x0) * channels_ * sampleBytes],
                        tile + r * tileRowBytes,
                        static_cast<size_t>(columns) * channels_ * sampleBytes);
          }
        } else {
          for (int r = 0; r < blockRows_; ++r) {
            const uint8_t* from = tile + r * tileRowBytes;
            uint8_t* to =
                &block_[r * rowBytes + (static_cast<size_t>(x0) * channels_ + plane) * sampleBytes];
            for (int x = 0; x < columns; ++x) {
              std::memcpy(to + static_cast<size_t>(x) * channels_ * sampleBytes,
                          from + x * sampleBytes, sampleBytes);
            }
          }
        }
      }
    }
  }

  // Puts one plane's packed rows (`stride` samples apart) into channel
  // `plane` of block_.
  void Interleave(const uint8_t* from, int plane, int width, int rows, int stride) {
    const size_t sampleBytes = bytesPerSample_;
    const size_t rowBytes = RowBytes();
    for (int r = 0; r < rows; ++r) {
      const uint8_t* src = from + static_cast<size_t>(r) * stride * sampleBytes;
      uint8_t* to = &block_[r * rowBytes + plane * sampleBytes];
      for (int x = 0; x < width; ++x) {
        std::memcpy(to + static_cast<size_t>(x) * channels_ * sampleBytes, src + x * sampleBytes,
                    sampleBytes);
      }
    }
  }

  uint8_t* ScratchFor(size_t bytes) {
    if (scratch_.size() < bytes) scratch_.resize(bytes);
    return scratch_.data();
  }

  TIFF* tiff_ = nullptr;
  Messages messages_;
  media::CodecHeader header_;
  std::string error_;
  std::vector<uint8_t> band_;
  uint16_t channels_ = 1, bits_ = 1, sampleFormat_ = SAMPLEFORMAT_UINT;
  uint16_t planar_ = PLANARCONFIG_CONTIG, compression_ = COMPRESSION_NONE;
  int bytesPerSample_ = 1;
  bool tiled_ = false;
  int tileWidth_ = 0;
  int blockHeight_ = 1;  // rows per strip, or the tile height
  int blockY0_ = 0, blockRows_ = 0;
  std::vector<uint8_t> block_, scratch_;
};

// libtiff's file access on the caller's descriptor, which it must not close.
struct FdFile {
  int fd;
  int failure = 0;
};

tmsize_t FdRead(thandle_t handle, void* buf, tmsize_t size) {
  auto* file = static_cast<FdFile*>(handle);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(file->fd, static_cast<char*>(buf) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

tmsize_t FdWrite(thandle_t handle, void* buf, tmsize_t size) {
  auto* file = static_cast<FdFile*>(handle);
  tmsize_t done = 0;
  while (done < size && file->failure == 0) {
    const ssize_t n = ::write(file->fd, static_cast<const char*>(buf) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file->failure = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  return done;
}

toff_t FdSeek(thandle_t handle, toff_t offset, int whence) {
  const off_t at = ::lseek(static_cast<FdFile*>(handle)->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int FdClose(thandle_t) { return 0; }

toff_t FdSize(thandle_t handle) {
  struct stat st {};
  return ::fstat(static_cast<FdFile*>(handle)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// The threads deflate uses (SetThreads; 0: one per core).
std::atomic<int> gThreads{0};

int CodecThreads() {
  const int threads = gThreads.load();
  return threads > 0 ? threads
                     : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

class TiffWriter final : public media::ImageWriter {
 public:
  explicit TiffWriter(int fd) : file_{fd} {}

  // Starts the file; false with error() set when libtiff refuses.
  bool Start(const media::WriteLayout& layout) {
    const int width = layout.width, height = layout.height, channels = layout.channels;
    height_ = height;
    const bool floats = layout.type == media::SampleType::kFloat;
    const int bytes = floats ? 4 : layout.type == media::SampleType::kUint16 ? 2 : 1;
    rowBytes_ = static_cast<size_t>(width) * channels * bytes;
    // Classic TIFF addresses 4 GiB; larger images need BigTIFF.
    const bool big = rowBytes_ * static_cast<uint64_t>(height) > 4000000000ull;
    {
      OpenOptions open(messages_);
      tiff_ = TIFFClientOpenExt("output", big ? "w8" : "w", &file_, FdRead, FdWrite, FdSeek,
                                FdClose, FdSize, NoMap, NoUnmap, open.options);
    }
    if (!tiff_) return false;
    const std::string& c = layout.options.tiffCompression;
    const size_t colon = c.find(':');
    const std::string method = c.substr(0, colon);
    uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    if (method == "none") compression = COMPRESSION_NONE;
    if (method == "lzw") compression = COMPRESSION_LZW;
    TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bytes * 8));
    TIFFSetField(tiff_, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                 channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff_, TIFFTAG_COMPRESSION, compression);
    // Floats go without a predictor: differences of their bits gain little.
    predict_ = compression != COMPRESSION_NONE && !floats;
    if (predict_) TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_ADOBE_DEFLATE) {
      deflate_ = true;
      if (colon != std::string::npos) level_ = std::stoi(c.substr(colon + 1));
      TIFFSetField(tiff_, TIFFTAG_ZIPQUALITY, level_);
    }
    if (layout.alphaChannel >= 0) {
      const uint16_t extra[] = {static_cast<uint16_t>(
          layout.premultiplied ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA)};
      TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    rowsPerStrip_ = std::min(height, kRowsPerStrip);
    TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip_));
    sampleBytes_ = bytes;
    channels_ = channels;
    // The directory goes first, as OpenImageIO put it, and is filled in
    // there at the end: a file cut short still opens, and says its pixels
    // are missing.
    if (!TIFFCheckpointDirectory(tiff_)) return false;
    return file_.failure == 0;
  }

  ~TiffWriter() override {
    if (tiff_) TIFFClose(tiff_);
  }

  // Rows wait in pending_ until they fill strips (or end the image); the
  // strips of a band are then encoded together.
  bool WriteRows(int y0, int y1, const void* rows) override {
    const size_t had = pending_.size();
    pending_.resize(had + rowBytes_ * (y1 - y0));
    std::memcpy(&pending_[had], rows, rowBytes_ * (y1 - y0));
    const int waiting = static_cast<int>(pending_.size() / rowBytes_);
    const int strips =
        y1 == height_ ? (waiting + rowsPerStrip_ - 1) / rowsPerStrip_ : waiting / rowsPerStrip_;
    if (strips == 0) return true;
    const bool ok = deflate_ ? DeflateStrips(strips) : EncodeStrips(strips);
    const size_t used = std::min(pending_.size(), rowBytes_ * rowsPerStrip_ * strips);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(used));
    return ok && file_.failure == 0;
  }

  bool Finish() override {
    const bool ok = TIFFWriteDirectory(tiff_) != 0;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return ok && file_.failure == 0;
  }

  std::string error() const override {
    if (file_.failure != 0) return std::strerror(file_.failure);
    return messages_.error.empty() ? "libtiff failed" : messages_.error;
  }
  int fileFailure() const noexcept override { return file_.failure; }

 private:
  // As OpenImageIO wrote them: deflate at 64 KiB strips (8 rows of a 1080p
  // RGBA frame) took 1.6 times as long.
  static constexpr int kRowsPerStrip = 32;

  // Bytes of strip `i` of pending_ (the last may be short).
  size_t StripBytes(int i) const {
    return std::min(rowBytes_ * rowsPerStrip_, pending_.size() - rowBytes_ * rowsPerStrip_ * i);
  }

  // The first `strips` strips of pending_ through libtiff's encoder.
  bool EncodeStrips(int strips) {
    for (int i = 0; i < strips; ++i) {
      uint8_t* strip = &pending_[rowBytes_ * rowsPerStrip_ * i];
      if (TIFFWriteEncodedStrip(tiff_, nextStrip_++, strip, static_cast<tmsize_t>(StripBytes(i))) <
          0) {
        return false;
      }
    }
    return true;
  }

  // The same as libtiff's deflate with the horizontal predictor, one strip
  // per thread: libtiff encodes on the calling thread alone, and deflate
  // is most of the time a TIFF takes to write.
  bool DeflateStrips(int strips) {
    std::vector<std::vector<Bytef>> out(strips);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
      for (int i = next++; i < strips; i = next++) {
        uint8_t* strip = &pending_[rowBytes_ * rowsPerStrip_ * i];
        const size_t bytes = StripBytes(i);
        if (predict_) {
          for (size_t row = 0; row < bytes; row += rowBytes_) Predict(strip + row);
        }
        uLongf size = compressBound(static_cast<uLong>(bytes));
        out[i].resize(size);
        if (compress2(out[i].data(), &size, strip, static_cast<uLong>(bytes), level_) != Z_OK) {
          failed = true;
        }
        out[i].resize(size);
      }
    };
    const int threads = std::min(strips, CodecThreads());
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failed) {
      messages_.error = "deflate failed";
      return false;
    }
    for (int i = 0; i < strips; ++i) {
      if (TIFFWriteRawStrip(tiff_, nextStrip_++, out[i].data(),
                            static_cast<tmsize_t>(out[i].size())) < 0) {
        return false;
      }
    }
    return true;
  }

  // Each sample less the one before it in the row, channel by channel.
  void Predict(uint8_t* row) const {
    const size_t n = rowBytes_ / sampleBytes_;
    if (sampleBytes_ == 1) {
      for (size_t i = n - 1; i >= static_cast<size_t>(channels_); --i) row[i] -= row[i - channels_];
    } else {
      auto* s = reinterpret_cast<uint16_t*>(row);
      for (size_t i = n - 1; i >= static_cast<size_t>(channels_); --i) {
        s[i] = static_cast<uint16_t>(s[i] - s[i - channels_]);
      }
    }
  }

  FdFile file_;
  Messages messages_;
  TIFF* tiff_ = nullptr;
  int height_ = 0, channels_ = 1, sampleBytes_ = 1;
  size_t rowBytes_ = 0;
  int rowsPerStrip_ = 1;
  bool deflate_ = false, predict_ = false;
  int level_ = 6;  // zlib's default, and libtiff's
  uint32_t nextStrip_ = 0;
  std::vector<uint8_t> pending_;
};

class Codec final : public media::ImageCodec {
 public:
  std::unique_ptr<media::ImageReader> Open(const std::string& path,
                                           std::string& error) const override {
    return TiffReader::Open(path, error);
  }

  std::unique_ptr<media::ImageWriter> Create(const media::WriteLayout& layout, int fd,
                                             const std::string&,
                                             std::string& error) const override {
    if (layout.channels < 1 || layout.channels > 4 ||
        (layout.type != media::SampleType::kUint8 && layout.type != media::SampleType::kUint16 &&
         layout.type != media::SampleType::kFloat)) {
      error = "TIFF files are written from 1 to 4 channels of 8 or 16 bits or 32-bit floats";
      return nullptr;
    }
    auto writer = std::make_unique<TiffWriter>(fd);
    if (!writer->Start(layout)) {
      error = writer->error();
      return nullptr;
    }
    return writer;
  }

  void SetThreads(int threads) const override { gThreads = threads; }
};

}  // namespace
}  // namespace codecs

PF_EXPORT const media::ImageCodec* FxImageCodec(int interface) {
  static const codecs::Codec kCodec;
  return interface == media::kImageCodecInterface ? &kCodec : nullptr;
}
