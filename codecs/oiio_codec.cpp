// fxhost_oiio.so: every format that has no codec module of its own, read and
// written through OpenImageIO (media/image_codec.h).
#include <OpenImageIO/imageio.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "codecs/fd_proxy.h"
#include "media/image_codec.h"
#include "plugin_api/support/plugin_export.h"

namespace codecs {
namespace {

// Opening a file may resize OpenEXR's thread pool to what SetThreads asked;
// the first SetThreads can come on any thread (when the first file loads
// this module), so both take this lock and a resize is never seen halfway.
std::mutex gOpenMutex;

OIIO::TypeDesc TypeOf(media::SampleType type) {
  switch (type) {
    case media::SampleType::kUint8:
      return OIIO::TypeDesc::UINT8;
    case media::SampleType::kUint16:
      return OIIO::TypeDesc::UINT16;
    case media::SampleType::kHalf:
      return OIIO::TypeDesc::HALF;
    case media::SampleType::kFloat:
      break;
  }
  return OIIO::TypeDesc::FLOAT;
}

media::SampleType SampleTypeOf(const OIIO::TypeDesc& type) {
  if (type == OIIO::TypeDesc::UINT8) return media::SampleType::kUint8;
  if (type == OIIO::TypeDesc::UINT16) return media::SampleType::kUint16;
  if (type == OIIO::TypeDesc::HALF) return media::SampleType::kHalf;
  return media::SampleType::kFloat;
}

class Reader final : public media::ImageReader {
 public:
  explicit Reader(std::unique_ptr<OIIO::ImageInput> in) : in_(std::move(in)) {
    const OIIO::ImageSpec& imageSpec = in_->spec();
    header_.width = imageSpec.width;
    header_.height = imageSpec.height;
    header_.channels = imageSpec.nchannels;
    header_.type = SampleTypeOf(imageSpec.format);
    header_.alphaChannel = imageSpec.alpha_channel;
    // Opened asking for straight alpha: a file still premultiplied is one
    // whose reader could not give it so.
    header_.premultiplied = imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    header_.volume = imageSpec.depth > 1;
    header_.wholeImage = imageSpec.tile_width > 0;
    header_.format = in_->format_name();
  }

  const media::CodecHeader& header() const noexcept override { return header_; }

  bool ReadRows(int y0, int y1, media::SampleType type, void* rows) override {
    const OIIO::ImageSpec& imageSpec = in_->spec();
    const bool ok = header_.wholeImage
                        ? in_->read_image(0, 0, 0, imageSpec.nchannels, TypeOf(type), rows)
                        : in_->read_scanlines(0, 0, imageSpec.y + y0, imageSpec.y + y1, 0, 0,
                                              imageSpec.nchannels, TypeOf(type), rows);
    if (!ok) error_ = in_->geterror();
    return ok;
  }

  // The JPEG and TIFF readers fill what a truncated file lacks (grey, or
  // black) and report success, leaving only a note.
  bool Finish() override {
    error_ = in_->geterror();
    in_->close();
    return error_.empty();
  }

  std::string error() const override { return error_; }

 private:
  std::unique_ptr<OIIO::ImageInput> in_;
  media::CodecHeader header_;
  std::string error_;
};

class Writer final : public media::ImageWriter {
 public:
  Writer(std::unique_ptr<OIIO::ImageOutput> out, int fd, const std::string& name)
      : out_(std::move(out)), file_(fd, name, FdProxy::Write) {}

  // Starts the file with `imageSpec`, written through the descriptor.
  bool Open(OIIO::ImageSpec& imageSpec, const std::string& name) {
    OIIO::Filesystem::IOProxy* proxy = &file_;
    imageSpec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    type_ = imageSpec.format;
    if (out_->open(name, imageSpec)) return true;
    error_ = out_->geterror();
    return false;
  }

  bool WriteRows(int y0, int y1, const void* rows) override {
    if (out_->write_scanlines(y0, y1, 0, type_, rows)) return true;
    error_ = out_->geterror();
    return false;
  }

  bool Finish() override {
    if (out_->close()) return true;
    error_ = out_->geterror();
    return false;
  }

  std::string error() const override { return error_; }
  int fileFailure() const noexcept override { return file_.failure(); }

 private:
  std::unique_ptr<OIIO::ImageOutput> out_;
  FdProxy file_;
  OIIO::TypeDesc type_;
  std::string error_;
};

// The layout as OpenImageIO's encoders take it, with the format's
// compression.
OIIO::ImageSpec SpecFor(const media::WriteLayout& layout) {
  OIIO::ImageSpec imageSpec(layout.width, layout.height, layout.channels, TypeOf(layout.type));
  if (layout.alphaChannel >= 0) {
    imageSpec.alpha_channel = layout.alphaChannel;
    if (!layout.premultiplied) imageSpec.attribute("oiio:UnassociatedAlpha", 1);
  }
  const media::EncodeOptions& o = layout.options;
  if (layout.format == "png") {
    imageSpec.attribute("png:compressionLevel", o.pngLevel);
    imageSpec.attribute("png:filter", o.pngFilter);
  } else if (layout.format == "tiff") {
    // The compression is a method, with its level after a colon: "zip:9".
    const std::string& c = o.tiffCompression;
    const size_t colon = c.find(':');
    imageSpec.attribute("compression", c.substr(0, colon));
    if (colon != std::string::npos)
      imageSpec.attribute("tiff:zipquality", std::stoi(c.substr(colon + 1)));
  } else if (layout.format == "openexr") {
    imageSpec.attribute("compression", o.exrCompression);
  } else if (layout.format == "jpeg") {
    imageSpec.attribute("Compression", "jpeg:" + std::to_string(o.jpegQuality));
  }
  return imageSpec;
}

class Codec final : public media::ImageCodec {
 public:
  std::unique_ptr<media::ImageReader> Open(const std::string& path,
                                           std::string& error) const override {
    // Files with straight alpha are read as they are instead of letting
    // OpenImageIO premultiply them, which would lose precision.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::lock_guard<std::mutex> lock(gOpenMutex);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
      error = OIIO::geterror();
      return nullptr;
    }
    return std::make_unique<Reader>(std::move(in));
  }

  std::unique_ptr<media::ImageWriter> Create(const media::WriteLayout& layout, int fd,
                                             const std::string& name,
                                             std::string& error) const override {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    auto out = OIIO::ImageOutput::create(layout.format);
    if (!out) {
      error = "cannot write " + layout.format + " files (" + OIIO::geterror() + ")";
      return nullptr;
    }
    auto writer = std::make_unique<Writer>(std::move(out), fd, name);
    OIIO::ImageSpec imageSpec = SpecFor(layout);
    if (!writer->Open(imageSpec, name)) {
      // The file's own reason (a full disk) comes first.
      const int failure = writer->fileFailure();
      error = failure != 0 ? std::strerror(failure) : writer->error();
      return nullptr;
    }
    return writer;
  }

  void SetThreads(int threads) const override {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
  }
};

}  // namespace
}  // namespace codecs

PF_EXPORT const media::ImageCodec* FxImageCodec(int interface) {
  static const codecs::Codec kCodec;
  return interface == media::kImageCodecInterface ? &kCodec : nullptr;
}
