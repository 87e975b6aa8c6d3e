// fxhost_exr.so: OpenEXR files through the OpenEXR library
// (media/image_codec.h), with the samples OpenImageIO's reader gave: the
// first part's data window, R G B A or Y A channels in that order, halves
// or floats, colour premultiplied by alpha.
//
// Left to the OpenImageIO module (kLeaveToGeneralCodec), which handles them
// its own way: subsampled channels, unsigned integer channels, and channel
// sets other than RGB, RGBA, Y and YA (layers, luminance-chroma, lone
// alpha). Deep files are read by neither.
#include <unistd.h>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/image_codec.h"
#include "plugin_api/support/plugin_export.h"

namespace codecs {

namespace {

// OpenEXR decodes and encodes line blocks on its own pool: one thread per
// core unless told otherwise, as OpenImageIO had it.
std::mutex gThreadMutex;
bool gThreadsSet = false;

void SetPoolThreads(int threads) {
  std::lock_guard<std::mutex> lock(gThreadMutex);
  gThreadsSet = true;
  Imf::setGlobalThreadCount(
      threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

void StartThreads() {
  {
    std::lock_guard<std::mutex> lock(gThreadMutex);
    if (gThreadsSet) return;
  }
  SetPoolThreads(0);
}

struct Declined {};

// OpenImageIO's order of the channels it names: colour, then alpha.
constexpr const char* kOrder[] = {"R", "G", "B", "Y", "A"};

class ExrReader final : public media::ImageReader {
 public:
  static std::unique_ptr<ExrReader> Open(const std::string& path, std::string& error) {
    StartThreads();
    std::unique_ptr<ExrReader> reader(new ExrReader);
    try {
      reader->file_ = std::make_unique<Imf::InputFile>(path.c_str());
      reader->ReadLayout();
    } catch (const Declined&) {
      error = media::kLeaveToGeneralCodec;
      return nullptr;
    } catch (const std::exception& e) {
      error = e.what();
      return nullptr;
    }
    return reader;
  }

  const media::CodecHeader& header() const noexcept override { return header_; }

  // Halves are read as floats by OpenEXR itself, exactly.
  bool ReadRows(int y0, int y1, media::SampleType type, void* rows) override {
    const Imf::PixelType pixel = type == media::SampleType::kFloat ? Imf::FLOAT : Imf::HALF;
    const size_t sampleBytes = pixel == Imf::FLOAT ? 4 : 2;
    const size_t xStride = sampleBytes * header_.channels;
    const size_t yStride = xStride * header_.width;
    // The buffer's origin is the data window's corner at row y0: the slices
    // are addressed by absolute pixel coordinates.
    char* origin = static_cast<char*>(rows) - static_cast<ptrdiff_t>(x0_) * xStride -
                   static_cast<ptrdiff_t>(y0_ + y0) * yStride;
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < names_.size(); ++c) {
      frame.insert(names_[c], Imf::Slice(pixel, origin + c * sampleBytes, xStride, yStride));
    }
    try {
      file_->setFrameBuffer(frame);
      file_->readPixels(y0_ + y0, y0_ + y1 - 1);
    } catch (const std::exception& e) {
      error_ = e.what();
      return false;
    }
    return true;
  }

  bool Finish() override { return true; }
  std::string error() const override { return error_; }

 private:
  ExrReader() = default;

  void ReadLayout() {
    const Imf::Header& h = file_->header();
    const Imath::Box2i window = h.dataWindow();
    x0_ = window.min.x;
    y0_ = window.min.y;
    header_.width = window.max.x - window.min.x + 1;
    header_.height = window.max.y - window.min.y + 1;
    header_.format = "openexr";
    bool anyFloat = false;
    int count = 0;
    for (auto it = h.channels().begin(); it != h.channels().end(); ++it, ++count) {
      const Imf::Channel& c = it.channel();
      if (c.type == Imf::UINT || c.xSampling != 1 || c.ySampling != 1) {
        throw Declined();
      }
      anyFloat |= c.type == Imf::FLOAT;
    }
    for (const char* name : kOrder) {
      if (h.channels().findChannel(name)) names_.push_back(name);
    }
    const auto has = [&](const char* n) {
      return std::find(names_.begin(), names_.end(), std::string(n)) != names_.end();
    };
    const bool rgb = has("R") && has("G") && has("B") && !has("Y");
    const bool grey = has("Y") && !has("R") && !has("G") && !has("B");
    if (static_cast<int>(names_.size()) != count || !(rgb || grey)) throw Declined();
    header_.channels = count;
    header_.alphaChannel = has("A") ? count - 1 : -1;
    header_.premultiplied = true;  // as OpenEXR holds colour
    header_.type = anyFloat ? media::SampleType::kFloat : media::SampleType::kHalf;
  }

  std::unique_ptr<Imf::InputFile> file_;
  media::CodecHeader header_;
  std::string error_;
  std::vector<std::string> names_;
  int x0_ = 0, y0_ = 0;
};

// OpenEXR's output on the caller's descriptor, written in order but for
// the line offsets, which it seeks back to fill in at the end.
class FdStream final : public Imf::OStream {
 public:
  explicit FdStream(int fd) : Imf::OStream("output"), fd_(fd) {}

  void write(const char c[], int n) override {
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      const ssize_t k = ::pwrite(fd_, c + done, n - done, static_cast<off_t>(at_ + done));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (failure_ == 0) failure_ = k < 0 ? errno : EIO;
        throw Iex::ErrnoExc(std::strerror(failure_));
      }
      done += static_cast<size_t>(k);
    }
    at_ += done;
  }
  uint64_t tellp() override { return at_; }
  void seekp(uint64_t pos) override { at_ = pos; }

  int failure() const { return failure_; }

 private:
  int fd_;
  uint64_t at_ = 0;
  int failure_ = 0;
};

Imf::Compression CompressionFor(const std::string& method) {
  if (method == "none") return Imf::NO_COMPRESSION;
  if (method == "rle") return Imf::RLE_COMPRESSION;
  if (method == "zips") return Imf::ZIPS_COMPRESSION;
  if (method == "piz") return Imf::PIZ_COMPRESSION;
  if (method == "pxr24") return Imf::PXR24_COMPRESSION;
  return Imf::ZIP_COMPRESSION;
}

// The channels of a written file, by their count.
const char* const* ChannelNames(int channels) {
  static const char* const kY[] = {"Y"};
  static const char* const kYA[] = {"Y", "A"};
  static const char* const kRGB[] = {"R", "G", "B"};
  static const char* const kRGBA[] = {"R", "G", "B", "A"};
  switch (channels) {
    case 1:
      return kY;
    case 2:
      return kYA;
    case 3:
      return kRGB;
    default:
      return kRGBA;
  }
}

class ExrWriter final : public media::ImageWriter {
 public:
  ExrWriter(int fd, const media::WriteLayout& layout)
      : stream_(fd),
        width_(layout.width),
        channels_(layout.channels),
        pixel_(layout.type == media::SampleType::kFloat ? Imf::FLOAT : Imf::HALF) {}

  // Starts the file; false with error() set when OpenEXR refuses.
  bool Start(const media::WriteLayout& layout) {
    StartThreads();
    const std::string& c = layout.options.exrCompression;
    const size_t colon = c.find(':');
    try {
      Imf::Header h(layout.width, layout.height);
      h.compression() = CompressionFor(c.substr(0, colon));
      if (colon != std::string::npos) h.zipCompressionLevel() = std::stoi(c.substr(colon + 1));
      for (int i = 0; i < channels_; ++i) {
        h.channels().insert(ChannelNames(channels_)[i], Imf::Channel(pixel_));
      }
      file_ = std::make_unique<Imf::OutputFile>(stream_, h);
    } catch (const std::exception& e) {
      error_ = e.what();
      return false;
    }
    return true;
  }

  bool WriteRows(int y0, int y1, const void* rows) override {
    const size_t sampleBytes = pixel_ == Imf::FLOAT ? 4 : 2;
    const size_t xStride = sampleBytes * channels_;
    const size_t yStride = xStride * width_;
    // OpenEXR's slices are not const, but an output file only reads them.
    char* origin =
        const_cast<char*>(static_cast<const char*>(rows)) - static_cast<ptrdiff_t>(y0) * yStride;
    Imf::FrameBuffer frame;
    for (int c = 0; c < channels_; ++c) {
      frame.insert(ChannelNames(channels_)[c],
                   Imf::Slice(pixel_, origin + c * sampleBytes, xStride, yStride));
    }
    try {
      file_->setFrameBuffer(frame);
      file_->writePixels(y1 - y0);
    } catch (const std::exception& e) {
      error_ = e.what();
      return false;
    }
    return true;
  }

  // Closing writes the line offsets (errors there are OpenEXR's to keep,
  // but a failed write is the stream's).
  bool Finish() override {
    try {
      file_.reset();
    } catch (const std::exception& e) {
      error_ = e.what();
      return false;
    }
    return stream_.failure() == 0;
  }

  std::string error() const override {
    return stream_.failure() != 0 ? std::strerror(stream_.failure()) : error_;
  }
  int fileFailure() const noexcept override { return stream_.failure(); }

 private:
  FdStream stream_;
  int width_, channels_;
  Imf::PixelType pixel_;
  std::unique_ptr<Imf::OutputFile> file_;
  std::string error_;
};

class Codec final : public media::ImageCodec {
 public:
  std::unique_ptr<media::ImageReader> Open(const std::string& path,
                                           std::string& error) const override {
    return ExrReader::Open(path, error);
  }

  std::unique_ptr<media::ImageWriter> Create(const media::WriteLayout& layout, int fd,
                                             const std::string&,
                                             std::string& error) const override {
    if (layout.channels < 1 || layout.channels > 4 ||
        (layout.type != media::SampleType::kHalf && layout.type != media::SampleType::kFloat)) {
      error = "OpenEXR files are written from 1 to 4 channels of halves or floats";
      return nullptr;
    }
    auto writer = std::make_unique<ExrWriter>(fd, layout);
    if (!writer->Start(layout)) {
      error = writer->error();
      return nullptr;
    }
    return writer;
  }

  void SetThreads(int threads) const override { SetPoolThreads(threads); }
};

}  // namespace
}  // namespace codecs

PF_EXPORT const media::ImageCodec* FxImageCodec(int interface) {
  static const codecs::Codec kCodec;
  return interface == media::kImageCodecInterface ? &kCodec : nullptr;
}
