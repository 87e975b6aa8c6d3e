// fxhost_jpeg.so: JPEG files through libjpeg-turbo (media/image_codec.h),
// with the pixels OpenImageIO's reader and writer gave: libjpeg's defaults (the accurate integer
// DCT, fancy upsampling), CMYK and YCCK turned into RGB as C*K, M*K, Y*K, EXIF orientation left
// unapplied, and any warning of damage a failure.
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "codecs/float_samples.h"
#include "media/image_codec.h"
#include "plugin_api/support/plugin_export.h"

namespace codecs {

namespace {

// libjpeg reports fatal errors by calling error_exit, which must not
// return: it jumps back to the call that started the libjpeg work. Every
// function with a setjmp keeps only plain locals, so that the jump skips no
// destructor.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  // The first warning (corrupt data, a premature end): libjpeg carries on
  // and fills what is missing, which OpenImageIO reported as an error.
  char note[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void ExitOnError(j_common_ptr info) {
  Errors* errors = reinterpret_cast<Errors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void KeepFirstMessage(j_common_ptr info) {
  Errors* errors = reinterpret_cast<Errors*>(info->err);
  if (errors->note[0] == '\0') (*info->err->format_message)(info, errors->note);
}

void InstallErrors(Errors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ExitOnError;
  errors.manager.output_message = KeepFirstMessage;
}

class JpegReader final : public media::ImageReader {
 public:
  // Null with `error` set when the file cannot be opened or its header read.
  static std::unique_ptr<JpegReader> Open(const std::string& path, std::string& error) {
    std::unique_ptr<JpegReader> reader(new JpegReader);
    reader->file_ = std::fopen(path.c_str(), "rb");
    if (!reader->file_) {
      error = std::strerror(errno);
      return nullptr;
    }
    if (!reader->Start()) {
      error = reader->errors_.message;
      return nullptr;
    }
    return reader;
  }

  ~JpegReader() override {
    if (created_) jpeg_destroy_decompress(&info_);
    if (file_) std::fclose(file_);
  }

  const media::CodecHeader& header() const noexcept override { return header_; }

  bool ReadRows(int y0, int y1, media::SampleType type, void* rows) override {
    const size_t values = static_cast<size_t>(header_.width) * header_.channels;
    if (type == media::SampleType::kUint8) return Scan(y0, y1, static_cast<uint8_t*>(rows), values);
    // Floats were asked for: a band of bytes first.
    band_.resize(values * (y1 - y0));
    if (!Scan(y0, y1, band_.data(), values)) return false;
    IntegersToFloat(media::SampleType::kUint8, band_.data(), band_.size(),
                    static_cast<float*>(rows));
    return true;
  }

  // A file cut short or damaged decodes to grey where data is missing,
  // leaving only libjpeg's warning.
  bool Finish() override {
    if (errors_.note[0] == '\0') return true;
    error_ = errors_.note;
    return false;
  }

  std::string error() const override { return error_; }

 private:
  JpegReader() {
    InstallErrors(errors_);
    info_.err = &errors_.manager;
  }

  bool Start() {
    if (!Decompress()) return false;
    header_.width = static_cast<int>(info_.output_width);
    header_.height = static_cast<int>(info_.output_height);
    header_.channels = cmyk_ ? 3 : info_.output_components;
    header_.type = media::SampleType::kUint8;
    // No alpha; "premultiplied" as OpenImageIO said of every file it could
    // not give straight alpha for.
    header_.premultiplied = true;
    header_.format = "jpeg";
    if (cmyk_) row_.resize(static_cast<size_t>(header_.width) * 4);
    return true;
  }

  bool Decompress() {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&info_);
    created_ = true;
    jpeg_stdio_src(&info_, file_);
    jpeg_read_header(&info_, TRUE);
    // libjpeg turns YCCK into CMYK; the RGB is made below.
    cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    if (cmyk_) info_.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info_);
    return true;
  }

  bool Scan(int y0, int y1, uint8_t* rows, size_t stride) {
    if (setjmp(errors_.jump)) {
      error_ = errors_.message;
      return false;
    }
    for (int y = y0; y < y1; ++y) {
      uint8_t* out = rows + static_cast<size_t>(y - y0) * stride;
      JSAMPROW row = cmyk_ ? row_.data() : out;
      jpeg_read_scanlines(&info_, &row, 1);
      if (cmyk_) CmykToRgb(row_.data(), out, header_.width);
    }
    return true;
  }

  // As OpenImageIO converts: the stored values are inverted ink (Adobe's
  // way), so that colour is ink times key, in floats rounded to the
  // nearest step.
  static void CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, int width) {
    constexpr float kUnit = 1.0f / 255.0f;
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
      const float k = static_cast<float>(cmyk[3]) * kUnit;
      for (int c = 0; c < 3; ++c) {
        const float v = static_cast<float>(cmyk[c]) * kUnit * k * 255.0f + 0.5f;
        rgb[c] = static_cast<uint8_t>(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v);
      }
    }
  }

  FILE* file_ = nullptr;
  jpeg_decompress_struct info_{};
  Errors errors_{};
  bool created_ = false;
  bool cmyk_ = false;
  media::CodecHeader header_;
  std::vector<uint8_t> row_, band_;
  std::string error_;
};

// libjpeg's output through a descriptor, keeping the first errno: libjpeg
// has no way to be told that a write failed, so the writer asks at the end.
struct FdDestination {
  jpeg_destination_mgr manager;
  int fd = -1;
  int failure = 0;
  JOCTET buffer[1 << 16];
};

void Put(FdDestination& dest, size_t size) {
  const JOCTET* p = dest.buffer;
  while (size > 0 && dest.failure == 0) {
    const ssize_t n = ::write(dest.fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      dest.failure = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void InitDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<FdDestination*>(info->dest);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = sizeof dest->buffer;
}

boolean EmptyBuffer(j_compress_ptr info) {
  auto* dest = reinterpret_cast<FdDestination*>(info->dest);
  Put(*dest, sizeof dest->buffer);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<FdDestination*>(info->dest);
  Put(*dest, sizeof dest->buffer - dest->manager.free_in_buffer);
}

class JpegWriter final : public media::ImageWriter {
 public:
  explicit JpegWriter(int fd) {
    dest_.fd = fd;
    dest_.manager.init_destination = InitDestination;
    dest_.manager.empty_output_buffer = EmptyBuffer;
    dest_.manager.term_destination = TermDestination;
    InstallErrors(errors_);
    info_.err = &errors_.manager;
  }

  ~JpegWriter() override {
    if (created_) jpeg_destroy_compress(&info_);
  }

  bool WriteRows(int y0, int y1, const void* rows) override {
    return Scan(y0, y1, static_cast<const uint8_t*>(rows)) && dest_.failure == 0;
  }

  bool Finish() override { return End() && dest_.failure == 0; }

  std::string error() const override {
    return dest_.failure != 0 ? std::strerror(dest_.failure) : errors_.message;
  }
  int fileFailure() const noexcept override { return dest_.failure; }

  // The settings OpenImageIO's writer used: libjpeg's defaults (YCbCr with
  // 4:2:0 chroma, the accurate integer DCT) at the quality asked for.
  bool Start(int width, int height, int quality) {
    if (setjmp(errors_.jump)) return false;
    width_ = width;
    jpeg_create_compress(&info_);
    created_ = true;
    info_.dest = &dest_.manager;
    info_.image_width = static_cast<JDIMENSION>(width);
    info_.image_height = static_cast<JDIMENSION>(height);
    info_.input_components = 3;
    info_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, quality, TRUE);
    jpeg_start_compress(&info_, TRUE);
    return true;
  }

 private:
  bool Scan(int y0, int y1, const uint8_t* rows) {
    if (setjmp(errors_.jump)) return false;
    for (int y = y0; y < y1; ++y) {
      // libjpeg's rows are not const, but it only reads them.
      JSAMPROW row = const_cast<uint8_t*>(rows + static_cast<size_t>(y - y0) * width_ * 3);
      jpeg_write_scanlines(&info_, &row, 1);
    }
    return true;
  }

  bool End() {
    if (setjmp(errors_.jump)) return false;
    jpeg_finish_compress(&info_);
    return true;
  }

  jpeg_compress_struct info_{};
  Errors errors_{};
  FdDestination dest_{};
  bool created_ = false;
  int width_ = 0;
};

class Codec final : public media::ImageCodec {
 public:
  std::unique_ptr<media::ImageReader> Open(const std::string& path,
                                           std::string& error) const override {
    return JpegReader::Open(path, error);
  }

  std::unique_ptr<media::ImageWriter> Create(const media::WriteLayout& layout, int fd,
                                             const std::string&,
                                             std::string& error) const override {
    if (layout.channels != 3 || layout.type != media::SampleType::kUint8) {
      error = "JPEG files are written from 3 channels of 8 bits";
      return nullptr;
    }
    auto writer = std::make_unique<JpegWriter>(fd);
    if (!writer->Start(layout.width, layout.height, layout.options.jpegQuality)) {
      error = writer->error();
      return nullptr;
    }
    return writer;
  }

  // libjpeg codes on the calling thread only.
  void SetThreads(int) const override {}
};

}  // namespace
}  // namespace codecs

PF_EXPORT const media::ImageCodec* FxImageCodec(int interface) {
  static const codecs::Codec kCodec;
  return interface == media::kImageCodecInterface ? &kCodec : nullptr;
}
