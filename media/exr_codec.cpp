// OpenEXR files through the OpenEXR library, with the samples OpenImageIO's
// reader gave: the first part's data window, R G B A or Y A channels in
// that order, halves or floats, alpha always premultiplied.
//
// Left to the OpenImageIO module, which handles them its own way: deep
// parts, subsampled channels, unsigned integer channels, and channel sets
// other than RGB, RGBA, Y and YA (layers, luminance-chroma, lone alpha).
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfThreading.h>
#include <Iex.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/native_codecs.h"

namespace media::native {

namespace {

// OpenEXR decodes and encodes line blocks on its own pool; size it once for
// the machine, as OpenImageIO did.
void StartThreads() {
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  });
}

// OpenImageIO's order of the channels it names: colour, then alpha.
constexpr const char* kOrder[] = {"R", "G", "B", "Y", "A"};

class ExrReader final : public Reader {
 public:
  explicit ExrReader(const std::string& path) {
    StartThreads();
    try {
      file_ = std::make_unique<Imf::InputFile>(path.c_str());
    } catch (const std::exception& e) {
      throw Failed(e.what());
    }
    const Imf::Header& h = file_->header();
    if (h.hasType() && Imf::isDeepData(h.type())) throw Declined("deep data");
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
        throw Declined("channel " + std::string(it.name()));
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
    if (static_cast<int>(names_.size()) != count || !(rgb || grey)) {
      throw Declined("its channels");
    }
    header_.channels = count;
    header_.alpha = has("A") ? count - 1 : -1;
    header_.premultiplied = header_.alpha >= 0;
    header_.sample = anyFloat ? Sample::kFloat : Sample::kHalf;
  }

  const Header& header() const override { return header_; }

  void ReadRows(int y0, int y1, void* rows) override {
    const Imf::PixelType type = header_.sample == Sample::kFloat ? Imf::FLOAT : Imf::HALF;
    const size_t sampleBytes = type == Imf::FLOAT ? 4 : 2;
    const size_t xStride = sampleBytes * header_.channels;
    const size_t yStride = xStride * header_.width;
    // The buffer's origin is the data window's corner at row y0: the slices
    // are addressed by absolute pixel coordinates.
    char* origin = static_cast<char*>(rows) - static_cast<ptrdiff_t>(x0_) * xStride -
                   static_cast<ptrdiff_t>(y0_ + y0) * yStride;
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < names_.size(); ++c) {
      frame.insert(names_[c], Imf::Slice(type, origin + c * sampleBytes, xStride, yStride));
    }
    try {
      file_->setFrameBuffer(frame);
      file_->readPixels(y0_ + y0, y0_ + y1 - 1);
    } catch (const std::exception& e) {
      throw Failed(e.what());
    }
  }

 private:
  std::unique_ptr<Imf::InputFile> file_;
  Header header_;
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

class ExrWriter final : public Writer {
 public:
  ExrWriter(int fd, int width, int height, const WriteOptions& options)
      : stream_(fd), width_(width) {
    StartThreads();
    const std::string& c = options.exrCompression;
    const size_t colon = c.find(':');
    Imf::Header h(width, height);
    h.compression() = CompressionFor(c.substr(0, colon));
    if (colon != std::string::npos) h.zipCompressionLevel() = std::stoi(c.substr(colon + 1));
    for (const char* name : {"R", "G", "B", "A"}) h.channels().insert(name, Imf::Channel(Imf::HALF));
    try {
      file_ = std::make_unique<Imf::OutputFile>(stream_, h);
    } catch (const std::exception& e) {
      Fail(e);
    }
  }

  // Rows of RGBA halves.
  void WriteRows(int y0, int y1, const void* rows) override {
    const size_t xStride = 2 * 4;
    const size_t yStride = xStride * width_;
    const char* origin = static_cast<const char*>(rows) - static_cast<ptrdiff_t>(y0) * yStride;
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
      // OpenEXR's slices are not const, but an output file only reads them.
      frame.insert(names[c], Imf::Slice(Imf::HALF, const_cast<char*>(origin) + c * 2, xStride,
                                        yStride));
    }
    try {
      file_->setFrameBuffer(frame);
      file_->writePixels(y1 - y0);
    } catch (const std::exception& e) {
      Fail(e);
    }
  }

  // The destructor writes the line offsets.
  void Finish() override {
    try {
      file_.reset();
    } catch (const std::exception& e) {
      Fail(e);
    }
    if (stream_.failure() != 0) throw Failed(std::strerror(stream_.failure()));
  }

 private:
  [[noreturn]] void Fail(const std::exception& e) {
    if (stream_.failure() != 0) throw Failed(std::strerror(stream_.failure()));
    throw Failed(e.what());
  }

  FdStream stream_;
  int width_;
  std::unique_ptr<Imf::OutputFile> file_;
};

}  // namespace

std::unique_ptr<Reader> OpenExr(const std::string& path) {
  return std::make_unique<ExrReader>(path);
}

std::unique_ptr<Writer> CreateExr(int fd, int width, int height, const WriteOptions& options) {
  return std::make_unique<ExrWriter>(fd, width, height, options);
}

}  // namespace media::native
