// fxhost_png.so: PNG files read and written through libpng
// (media/image_codec.h).
//
// Files are read as OpenImageIO's reader gives them, so that both give the
// same pixels: palettes expanded to RGB, transparency chunks to an alpha
// channel, grey below 8 bits widened to 8; 8 and 16 bits kept; alpha
// straight; gamma and colour profiles recorded by the file but not applied.
//
// libpng reports errors by longjmp: every call that may raise one runs
// inside Guarded(), whose frames hold nothing with a destructor.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/image_codec.h"
#include "plugin_api/support/plugin_export.h"

namespace codecs {
namespace {

// PNG's 16-bit samples are big-endian.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// libpng's message for the failure that ended a call; warnings are dropped
// (a damaged ancillary chunk changes no pixel).
struct Messages {
  char last[256] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* m = static_cast<Messages*>(png_get_error_ptr(png));
  std::snprintf(m->last, sizeof m->last, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Runs `call` (libpng calls only), false when libpng raised an error.
template <typename Call>
bool Guarded(png_structp png, Call&& call) {
  if (setjmp(png_jmpbuf(png))) return false;
  call();
  return true;
}

// Samples as float in 0..1, for a caller that asks for float: times the
// reciprocal of the maximum, as OpenImageIO converts.
template <typename T>
void ToFloat(const T* in, float* out, size_t count, float max) {
  const float scale = 1.0f / max;
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * scale;
}

class Reader final : public media::ImageReader {
 public:
  ~Reader() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    if (file_ != nullptr) std::fclose(file_);
  }

  // Reads the header; false with error() set when it is not a PNG file.
  bool Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rbe");
    if (file_ == nullptr) {
      error_ = std::string("cannot open the file: ") + std::strerror(errno);
      return false;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file_) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
      error_ = "not a PNG file";
      return false;
    }
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages_, OnError, OnWarning);
    if (png_ == nullptr || (info_ = png_create_info_struct(png_)) == nullptr) {
      error_ = "out of memory";
      return false;
    }
    if (!Guarded(png_, [this] { ReadInfo(); })) return Failed();
    header_.width = static_cast<int>(png_get_image_width(png_, info_));
    header_.height = static_cast<int>(png_get_image_height(png_, info_));
    header_.channels = png_get_channels(png_, info_);
    header_.type = png_get_bit_depth(png_, info_) == 16 ? media::SampleType::kUint16
                                                        : media::SampleType::kUint8;
    header_.alphaChannel =
        header_.channels == 2 || header_.channels == 4 ? header_.channels - 1 : -1;
    // Adam7 passes cover the whole image each: read it in one call.
    header_.wholeImage = interlaced_;
    header_.format = "png";
    return true;
  }

  const media::CodecHeader& header() const noexcept override { return header_; }

  bool ReadRows(int y0, int y1, media::SampleType type, void* rows) override {
    const bool deep = header_.type == media::SampleType::kUint16;
    const size_t rowValues = static_cast<size_t>(header_.width) * header_.channels;
    const size_t rowBytes = rowValues * (deep ? 2 : 1);
    const bool asFloat = type == media::SampleType::kFloat;
    const int n = y1 - y0;
    // Decoded in place, or into a buffer for a caller that asks for float.
    std::vector<png_byte> staging;
    png_byte* out = static_cast<png_byte*>(rows);
    if (asFloat) {
      staging.resize(rowBytes * n);
      out = staging.data();
    }
    std::vector<png_bytep> pointers(n);
    for (int i = 0; i < n; ++i) pointers[i] = out + rowBytes * i;
    png_bytepp rowPointers = pointers.data();
    const bool ok = interlaced_
                        ? Guarded(png_, [&] { png_read_image(png_, rowPointers); })
                        : Guarded(png_, [&] {
                            png_read_rows(png_, rowPointers, nullptr, static_cast<png_uint_32>(n));
                          });
    if (!ok) return Failed();
    if (asFloat) {
      float* f = static_cast<float*>(rows);
      if (deep) {
        ToFloat(reinterpret_cast<const uint16_t*>(staging.data()), f, rowValues * n, 65535.0f);
      } else {
        ToFloat(staging.data(), f, rowValues * n, 255.0f);
      }
    }
    return true;
  }

  // The rows read are all the file is asked for; what follows them (the
  // end chunk) changes no pixel.
  bool Finish() override { return true; }

  std::string error() const override { return error_; }

 private:
  // The header, and the transformations to the layout above.
  void ReadInfo() {
    png_set_sig_bytes(png_, 8);
    png_init_io(png_, file_);
    png_read_info(png_, info_);
    const int colour = png_get_color_type(png_, info_);
    const int depth = png_get_bit_depth(png_, info_);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    if (depth == 16 && kLittleEndian) png_set_swap(png_);  // to the machine's order
    interlaced_ = png_set_interlace_handling(png_) > 1;
    png_read_update_info(png_, info_);
  }

  bool Failed() {
    error_ = messages_.last[0] != '\0' ? messages_.last : "damaged PNG file";
    return false;
  }

  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Messages messages_;
  bool interlaced_ = false;
  media::CodecHeader header_;
  std::string error_;
};

class Writer final : public media::ImageWriter {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  ~Writer() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }

  // Writes the header; false with error() set when libpng refuses.
  bool Open(const media::WriteLayout& layout) {
    layout_ = layout;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages_, OnError, OnWarning);
    if (png_ == nullptr || (info_ = png_create_info_struct(png_)) == nullptr) {
      error_ = "out of memory";
      return false;
    }
    static constexpr int kColour[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    if (layout.channels < 1 || layout.channels > 4 ||
        (layout.type != media::SampleType::kUint8 && layout.type != media::SampleType::kUint16)) {
      error_ = "PNG holds 1 to 4 channels of 8 or 16 bits";
      return false;
    }
    const int colour = kColour[layout.channels - 1];
    const int depth = layout.type == media::SampleType::kUint16 ? 16 : 8;
    const media::EncodeOptions& o = layout.options;
    const bool ok = Guarded(png_, [&] {
      png_set_write_fn(png_, this, OnWrite, OnFlush);
      png_set_compression_level(png_, o.pngLevel);
      if (o.pngFilter != 0) png_set_filter(png_, PNG_FILTER_TYPE_BASE, o.pngFilter);
      png_set_IHDR(png_, info_, static_cast<png_uint_32>(layout.width),
                   static_cast<png_uint_32>(layout.height), depth, colour, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
      png_write_info(png_, info_);
      if (depth == 16 && kLittleEndian) png_set_swap(png_);  // rows come in the machine's order
    });
    return ok || Failed();
  }

  bool WriteRows(int y0, int y1, const void* rows) override {
    const size_t rowBytes = static_cast<size_t>(layout_.width) * layout_.channels *
                            (layout_.type == media::SampleType::kUint16 ? 2 : 1);
    std::vector<png_bytep> pointers(y1 - y0);
    for (size_t i = 0; i < pointers.size(); ++i) {
      pointers[i] = const_cast<png_bytep>(static_cast<const png_byte*>(rows) + rowBytes * i);
    }
    png_bytepp rowPointers = pointers.data();
    const png_uint_32 n = static_cast<png_uint_32>(pointers.size());
    return Guarded(png_, [&] { png_write_rows(png_, rowPointers, n); }) || Failed();
  }

  bool Finish() override {
    return Guarded(png_, [&] { png_write_end(png_, info_); }) || Failed();
  }

  std::string error() const override { return error_; }
  int fileFailure() const noexcept override { return failure_; }

 private:
  static void OnWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* self = static_cast<Writer*>(png_get_io_ptr(png));
    // After a failure nothing more is written: the file is lost anyway.
    size_t done = 0;
    while (self->failure_ == 0 && done < size) {
      const ssize_t n = ::write(self->fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->failure_ = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  static void OnFlush(png_structp) {}

  bool Failed() {
    error_ = messages_.last[0] != '\0' ? messages_.last : "libpng failed";
    return false;
  }

  int fd_;
  int failure_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Messages messages_;
  media::WriteLayout layout_;
  std::string error_;
};

class Codec final : public media::ImageCodec {
 public:
  std::unique_ptr<media::ImageReader> Open(const std::string& path,
                                           std::string& error) const override {
    auto reader = std::make_unique<Reader>();
    if (reader->Open(path)) return reader;
    error = reader->error();
    return nullptr;
  }

  std::unique_ptr<media::ImageWriter> Create(const media::WriteLayout& layout, int fd,
                                             const std::string&,
                                             std::string& error) const override {
    auto writer = std::make_unique<Writer>(fd);
    if (writer->Open(layout)) return writer;
    // The file's own reason (a full disk) comes first.
    error = writer->fileFailure() != 0 ? std::strerror(writer->fileFailure()) : writer->error();
    return nullptr;
  }

  // libpng runs on the caller's thread only.
  void SetThreads(int) const override {}
};

}  // namespace
}  // namespace codecs

PF_EXPORT const media::ImageCodec* FxImageCodec(int interface) {
  static const codecs::Codec kCodec;
  return interface == media::kImageCodecInterface ? &kCodec : nullptr;
}
