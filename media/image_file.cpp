#include "media/image_file.h"

#include "core/pixel_bound.h"

#include <fcntl.h>
#include <unistd.h>

// Only its inline float-to-half conversion, which needs no library.
#include <Imath/half.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/messages.h"
#include "media/image_codec.h"
#include "media/image_codecs.h"

namespace media {

namespace fs = std::filesystem;

uint8_t FloatToWorld8(float v) noexcept {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

uint16_t FloatToWorld16(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 32768;
  return static_cast<uint16_t>(std::lround(static_cast<double>(v) * 32768.0));
}

namespace {

std::string Named(const std::string& role, const std::string& path) {
  return role + " " + core::Quoted(path);
}

// A codec's words as one line (readers add a line per failed strip or call).
std::string Why(const std::string& words) { return core::OneLine(words); }

void CheckFileReadable(const std::string& path, const std::string& role) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw core::Failure(Named(role, path) + ": no such file");
  if (fs::is_directory(status))
    throw core::Failure(Named(role, path) + ": is a folder, not an image file");
  // Devices and pipes never end, or wait for a writer, in format probing.
  if (!fs::is_regular_file(status)) {
    throw core::Failure(Named(role, path) + ": is " +
                        (fs::is_character_file(status) || fs::is_block_file(status) ? "a device"
                         : fs::is_fifo(status)                                      ? "a pipe"
                                               : "no regular file") +
                        ", not an image file: images are read from regular files only");
  }
  if (::access(path.c_str(), R_OK) != 0) {
    throw core::Failure(Named(role, path) + ": cannot be read: " + std::strerror(errno));
  }
}

// The reader of the codec for the file's content, its header checked.
std::unique_ptr<ImageReader> OpenImage(const std::string& path, const std::string& role) {
  CheckFileReadable(path, role);
  std::string error;
  auto in = CodecForReading(path, role).Open(path, error);
  if (!in) {
    std::string why = Why(error);
    throw core::Failure(Named(role, path) + ": not an image that can be read" +
                        (why.empty() ? std::string() : " (" + why + ")"));
  }
  const CodecHeader& layout = in->header();
  if (layout.width <= 0 || layout.height <= 0 || layout.channels <= 0) {
    throw core::Failure(Named(role, path) + ": the image is empty (" +
                        std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                        " pixels)");
  }
  if (layout.width > render_host::kMaxWorldSide || layout.height > render_host::kMaxWorldSide) {
    throw core::Failure(Named(role, path) + ": the image is " + std::to_string(layout.width) +
                        " x " + std::to_string(layout.height) + " pixels; at most " +
                        std::to_string(render_host::kMaxWorldSide) + " on each side are supported");
  }
  if (layout.volume) throw core::Failure(Named(role, path) + ": volume images are not supported");
  const uint64_t pixels =
      static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height);
  if (pixels > core::MaxPixels()) {
    throw core::Failure(Named(role, path) + ": the image is " + std::to_string(layout.width) +
                        " x " + std::to_string(layout.height) + " = " + std::to_string(pixels) +
                        " pixels, more than --max-pixels " + std::to_string(core::MaxPixels()) +
                        " allows (raise it if the machine has the memory)");
  }
  return in;
}

bool IsPremultiplied(const CodecHeader& layout, int alpha) {
  return alpha >= 0 && layout.premultiplied;
}

int AlphaChannel(const CodecHeader& layout) {
  if (layout.alphaChannel >= 0 && layout.alphaChannel < layout.channels) return layout.alphaChannel;
  if (layout.channels == 2 || layout.channels == 4) return layout.channels - 1;
  return -1;
}

// Which file channels feed red, green and blue (-1: zero).
void ColourChannels(const CodecHeader& layout, int alpha, int rgb[3]) {
  std::vector<int> colour;
  for (int c = 0; c < layout.channels; ++c) {
    if (c != alpha) colour.push_back(c);
  }
  for (int i = 0; i < 3; ++i) {
    if (colour.empty()) {
      rgb[i] = -1;
    } else if (colour.size() < 3) {
      rgb[i] = colour[0];  // grey
    } else {
      rgb[i] = colour[i];
    }
  }
}

// Files are read and written a band of rows at a time, so that a frame's
// conversion costs a band of memory, not a second frame beside its world.
constexpr int kBandRows = 64;
// Formats whose blocks are compressed in parallel get larger bands, so that
// one call hands every thread blocks of its own.
constexpr int kParallelBandRows = 512;

// Calls use(y0, y1, pixels) for bands of rows covering the image in order,
// the pixels as `type` with every channel, rows packed. Tiled files are read
// whole: their tiles do not come in rows.
template <typename T, typename Use>
void ReadBands(ImageReader& in, SampleType type, const std::string& path, const std::string& role,
               Use use) {
  const CodecHeader& layout = in.header();
  const int rows = layout.wholeImage ? layout.height : std::min(layout.height, kBandRows);
  std::vector<T> band(static_cast<size_t>(layout.width) * rows * layout.channels);
  for (int y0 = 0; y0 < layout.height; y0 += rows) {
    const int y1 = std::min(layout.height, y0 + rows);
    if (!in.ReadRows(y0, y1, type, band.data())) {
      std::string why = Why(in.error());
      throw core::Failure(Named(role, path) +
                          ": cannot read its pixels, the file is truncated or damaged" +
                          (why.empty() ? std::string() : " (" + why + ")"));
    }
    use(y0, y1, band.data());
  }
  // Some readers fill what a truncated file lacks (grey, or black) and
  // report success, leaving only a note: that is a failure too.
  if (!in.Finish()) {
    std::string why = Why(in.error());
    throw core::Failure(Named(role, path) +
                        ": cannot read its pixels, the file is truncated or damaged" +
                        (why.empty() ? std::string() : " (" + why + ")"));
  }
}

struct Channels {
  int rgb[3];
  int alpha;
  int n;
};

// Rows y0..y1 of the world from a band of file pixels.
template <typename T, typename Convert, typename Pixel, typename Full>
void Fill(render_host::World& world, int y0, int y1, const T* band, const Channels& ch,
          Convert convert, Pixel& (render_host::World::*at)(int, int) noexcept, Full fullAlpha) {
  const int w = world.width();
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < w; ++x) {
      const T* px = &band[(static_cast<size_t>(y - y0) * w + x) * ch.n];
      Pixel& out = (world.*at)(x, y);
      out.red = ch.rgb[0] < 0 ? 0 : convert(px[ch.rgb[0]]);
      out.green = ch.rgb[1] < 0 ? 0 : convert(px[ch.rgb[1]]);
      out.blue = ch.rgb[2] < 0 ? 0 : convert(px[ch.rgb[2]]);
      out.alpha = ch.alpha < 0 ? fullAlpha : convert(px[ch.alpha]);
    }
  }
}

// Writes the image as bands of rows of `channels` values of T, each row
// made by fillRow(y, row).
template <typename T, typename FillRow>
bool WriteBands(ImageWriter& out, int w, int h, int channels, int bandRows, FillRow fillRow) {
  const size_t rowValues = static_cast<size_t>(w) * channels;
  std::vector<T> band(rowValues * std::min(h, bandRows));
  for (int y0 = 0; y0 < h; y0 += bandRows) {
    const int y1 = std::min(h, y0 + bandRows);
    for (int y = y0; y < y1; ++y) fillRow(y, &band[static_cast<size_t>(y - y0) * rowValues]);
    if (!out.WriteRows(y0, y1, band.data())) return false;
  }
  return true;
}

}  // namespace

ImageHeader ReadImageHeader(const std::string& path, const std::string& role) {
  auto in = OpenImage(path, role);
  const CodecHeader& layout = in->header();
  ImageHeader header;
  header.width = layout.width;
  header.height = layout.height;
  header.channels = layout.channels;
  header.deep = layout.type != SampleType::kUint8;
  header.alpha = AlphaChannel(layout) >= 0;
  header.grey = layout.channels - (header.alpha ? 1 : 0) < 3;
  header.format = layout.format;
  return header;
}

render_host::World ReadImage(const std::string& path, render_host::Depth depth,
                             const std::string& role, int64_t* clampedPixels) {
  auto in = OpenImage(path, role);
  const CodecHeader& layout = in->header();
  Channels ch;
  ch.alpha = AlphaChannel(layout);
  ch.n = layout.channels;
  ColourChannels(layout, ch.alpha, ch.rgb);
  const bool premultiplied = IsPremultiplied(layout, ch.alpha);
  const bool eight = depth == render_host::Depth::k8;
  render_host::World world;
  try {
    world = render_host::World(layout.width, layout.height, depth);
  } catch (const std::bad_alloc&) {
    throw core::Failure(Named(role, path) + ": not enough memory for its " +
                        std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                        " pixels");
  }

  if (!premultiplied && layout.type == SampleType::kUint8) {
    ReadBands<uint8_t>(*in, SampleType::kUint8, path, role,
                       [&](int y0, int y1, const uint8_t* band) {
                         if (eight) {
                           Fill(
                               world, y0, y1, band, ch, [](uint8_t c) { return c; },
                               &render_host::World::At8, uint8_t{255});
                         } else {
                           Fill(world, y0, y1, band, ch, File8ToWorld16, &render_host::World::At16,
                                uint16_t{32768});
                         }
                       });
  } else if (!premultiplied && layout.type == SampleType::kUint16) {
    auto to8 = [](uint16_t c) {
      return static_cast<uint8_t>((uint32_t{c} * 255u + 32767u) / 65535u);
    };
    ReadBands<uint16_t>(
        *in, SampleType::kUint16, path, role, [&](int y0, int y1, const uint16_t* band) {
          if (eight) {
            Fill(world, y0, y1, band, ch, to8, &render_host::World::At8, uint8_t{255});
          } else {
            Fill(world, y0, y1, band, ch, File16ToWorld, &render_host::World::At16,
                 uint16_t{32768});
          }
        });
  } else {
    ReadBands<float>(*in, SampleType::kFloat, path, role, [&](int y0, int y1, float* band) {
      if (premultiplied) {
        const size_t values = static_cast<size_t>(y1 - y0) * layout.width * ch.n;
        for (size_t i = 0; i < values; i += ch.n) {
          float a =
              std::clamp(std::isnan(band[i + ch.alpha]) ? 0.0f : band[i + ch.alpha], 0.0f, 1.0f);
          band[i + ch.alpha] = a;
          for (int c = 0; c < ch.n; ++c) {
            if (c == ch.alpha) continue;
            band[i + c] = a > 0.0f ? band[i + c] / a : 0.0f;
          }
        }
      }
      if (clampedPixels) {
        // Pixels of which a value is beyond what the worlds hold (HDR, out
        // of gamut, NaN), so that the clamp can be told.
        const size_t values = static_cast<size_t>(y1 - y0) * layout.width * ch.n;
        for (size_t i = 0; i < values; i += ch.n) {
          bool beyond = false;
          for (int c = 0; c < ch.n; ++c) beyond |= !(band[i + c] >= 0.0f && band[i + c] <= 1.0f);
          *clampedPixels += beyond;
        }
      }
      if (eight) {
        Fill(world, y0, y1, band, ch, FloatToWorld8, &render_host::World::At8, uint8_t{255});
      } else {
        Fill(world, y0, y1, band, ch, FloatToWorld16, &render_host::World::At16, uint16_t{32768});
      }
    });
  }
  return world;
}

std::optional<std::string> OutputFormatFor(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".png") return "png";
  if (ext == ".tif" || ext == ".tiff") return "tiff";
  if (ext == ".exr") return "openexr";
  if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
  return std::nullopt;
}

const char* OutputExtensions() { return ".png, .tif, .tiff, .exr, .jpg, .jpeg"; }

namespace {

// One file being encoded, through its codec's writer.
class Encoding {
 public:
  Encoding(const ImageCodec& codec, int fd, const std::string& formatPath)
      : codec_(codec), fd_(fd), formatPath_(formatPath) {}

  ImageWriter& out() { return *out_; }

  core::ToolError Failed(const char* what, const std::string& why) const {
    // The file's own reason (a full disk) comes first: the encoder's words
    // about it are only its consequence.
    const int failure = out_ ? out_->fileFailure() : 0;
    const std::string reason = failure != 0 ? std::strerror(failure) : why;
    return core::Failure("output " + core::Quoted(formatPath_) + ": " + what +
                         (reason.empty() ? std::string() : ": " + reason));
  }

  // Starts the file with `layout`.
  void Open(const WriteLayout& layout) {
    std::string error;
    out_ = codec_.Create(layout, fd_, formatPath_, error);
    if (!out_) throw Failed("cannot create the file", Why(error));
  }

  // Closes the file; `wrote` says whether every band went to the encoder.
  void Finish(bool wrote) {
    bool ok = wrote;
    std::string why = ok ? std::string() : Why(out_->error());
    if (!out_->Finish() && ok) {
      ok = false;
      why = Why(out_->error());
    }
    if (!ok || out_->fileFailure() != 0) throw Failed("writing failed", why);
  }

 private:
  const ImageCodec& codec_;
  int fd_;
  const std::string& formatPath_;
  std::unique_ptr<ImageWriter> out_;
};

// A pixel of the world as straight values in 0..1.
void UnitRgba(const render_host::World& world, bool eight, int x, int y, double rgba[4]) {
  if (eight) {
    const PF_Pixel& p = world.At8(x, y);
    rgba[0] = p.red / 255.0, rgba[1] = p.green / 255.0, rgba[2] = p.blue / 255.0;
    rgba[3] = p.alpha / 255.0;
  } else {
    const PF_Pixel16& p = world.At16(x, y);
    rgba[0] = p.red / 32768.0, rgba[1] = p.green / 32768.0, rgba[2] = p.blue / 32768.0;
    rgba[3] = p.alpha / 32768.0;
  }
}

// The channels a PNG or TIFF keeps: grey and alpha as the input had them
// where the render left that possible.
struct KeptChannels {
  bool grey;
  bool alpha;
  int n;
};

KeptChannels ChannelsToKeep(const render_host::World& world, const EncodeOptions& options) {
  const int w = world.width(), h = world.height();
  const bool eight = world.depth() == render_host::Depth::k8;
  bool alpha = options.inputAlpha, grey = options.inputGrey;
  for (int y = 0; y < h && (!alpha || grey); ++y) {
    for (int x = 0; x < w; ++x) {
      if (eight) {
        const PF_Pixel& p = world.At8(x, y);
        alpha |= p.alpha != 255;
        grey &= p.red == p.green && p.green == p.blue;
      } else {
        const PF_Pixel16& p = world.At16(x, y);
        alpha |= p.alpha != 32768;
        grey &= p.red == p.green && p.green == p.blue;
      }
    }
  }
  return {grey, alpha, (grey ? 1 : 3) + (alpha ? 1 : 0)};
}

// The integer layout of a PNG or TIFF with the kept channels, at the
// world's depth.
WriteLayout IntegerLayout(const char* format, const render_host::World& world,
                          const KeptChannels& kept, const EncodeOptions& options) {
  const bool eight = world.depth() == render_host::Depth::k8;
  WriteLayout layout;
  layout.format = format;
  layout.width = world.width();
  layout.height = world.height();
  layout.channels = kept.n;
  layout.type = eight ? SampleType::kUint8 : SampleType::kUint16;
  layout.alphaChannel = kept.alpha ? kept.n - 1 : -1;  // our pixels are straight
  layout.options = options;
  return layout;
}

// One pixel's channels as the kept layout has them.
template <typename T>
void PutChannels(T* d, const KeptChannels& kept, T r, T g, T b, T a) {
  if (kept.grey) {
    *d++ = r;
  } else {
    *d++ = r, *d++ = g, *d++ = b;
  }
  if (kept.alpha) *d = a;
}

// The world's pixels as the integers of a PNG or TIFF, in bands of
// `bandRows`.
bool WriteIntegerPixels(ImageWriter& out, const render_host::World& world, const KeptChannels& kept,
                        int bandRows) {
  const int w = world.width(), h = world.height(), n = kept.n;
  if (world.depth() == render_host::Depth::k8) {
    return WriteBands<uint8_t>(out, w, h, n, bandRows, [&](int y, uint8_t* d) {
      for (int x = 0; x < w; ++x, d += n) {
        const PF_Pixel& p = world.At8(x, y);
        PutChannels<uint8_t>(d, kept, p.red, p.green, p.blue, p.alpha);
      }
    });
  }
  return WriteBands<uint16_t>(out, w, h, n, bandRows, [&](int y, uint16_t* d) {
    for (int x = 0; x < w; ++x, d += n) {
      const PF_Pixel16& p = world.At16(x, y);
      PutChannels<uint16_t>(d, kept, WorldToFile16(p.red), WorldToFile16(p.green),
                            WorldToFile16(p.blue), WorldToFile16(p.alpha));
    }
  });
}

bool EncodePng(const render_host::World& world, const EncodeOptions& options, Encoding& file) {
  const KeptChannels kept = ChannelsToKeep(world, options);
  file.Open(IntegerLayout("png", world, kept, options));
  return WriteIntegerPixels(file.out(), world, kept, kBandRows);
}

bool EncodeTiff(const render_host::World& world, const EncodeOptions& options, Encoding& file) {
  const KeptChannels kept = ChannelsToKeep(world, options);
  file.Open(IntegerLayout("tiff", world, kept, options));
  // Strips of a band are compressed in parallel.
  return WriteIntegerPixels(file.out(), world, kept, kParallelBandRows);
}

// Premultiplied halves, as OpenEXR holds colour.
bool EncodeExr(const render_host::World& world, const EncodeOptions& options, Encoding& file) {
  const int w = world.width(), h = world.height();
  const bool eight = world.depth() == render_host::Depth::k8;
  WriteLayout layout;
  layout.format = "openexr";
  layout.width = w;
  layout.height = h;
  layout.channels = 4;
  layout.type = SampleType::kHalf;
  layout.alphaChannel = 3;
  layout.premultiplied = true;
  layout.options = options;
  file.Open(layout);
  // OpenEXR compresses the line blocks of a band on its own threads.
  // Halves made here (Imath's rounding, as the library's own conversion),
  // so that the file's pixels go to OpenEXR as they are, without a pass
  // of conversion on one thread.
  return WriteBands<Imath::half>(file.out(), w, h, 4, kParallelBandRows,
                                 [&](int y, Imath::half* d) {
                                   for (int x = 0; x < w; ++x, d += 4) {
                                     double rgba[4];
                                     UnitRgba(world, eight, x, y, rgba);
                                     for (int c = 0; c < 3; ++c)
                                       d[c] = Imath::half(static_cast<float>(rgba[c] * rgba[3]));
                                     d[3] = Imath::half(static_cast<float>(rgba[3]));
                                   }
                                 });
}

// JPEG has no alpha, so the colour goes over black.
bool EncodeJpeg(const render_host::World& world, const EncodeOptions& options, Encoding& file) {
  const int w = world.width(), h = world.height();
  const bool eight = world.depth() == render_host::Depth::k8;
  WriteLayout layout;
  layout.format = "jpeg";
  layout.width = w;
  layout.height = h;
  layout.channels = 3;
  layout.options = options;
  file.Open(layout);
  return WriteBands<uint8_t>(file.out(), w, h, 3, kBandRows, [&](int y, uint8_t* d) {
    for (int x = 0; x < w; ++x, d += 3) {
      if (eight) {
        const PF_Pixel& p = world.At8(x, y);
        d[0] = static_cast<uint8_t>((p.red * p.alpha + 127) / 255);
        d[1] = static_cast<uint8_t>((p.green * p.alpha + 127) / 255);
        d[2] = static_cast<uint8_t>((p.blue * p.alpha + 127) / 255);
      } else {
        double rgba[4];
        UnitRgba(world, eight, x, y, rgba);
        for (int c = 0; c < 3; ++c) {
          d[c] = static_cast<uint8_t>(std::lround(rgba[c] * rgba[3] * 255.0));
        }
      }
    }
  });
}

// The format of `formatPath`'s extension, or why there is none.
std::string FormatToWrite(const std::string& formatPath) {
  const std::optional<std::string> known = OutputFormatFor(formatPath);
  if (!known) {
    throw core::UsageError("output " + core::Quoted(formatPath) +
                           ": unknown image format; use one of " + OutputExtensions());
  }
  return *known;
}

}  // namespace

void WriteImage(const render_host::World& world, int fd, const std::string& formatPath,
                const EncodeOptions& options) {
  const std::string format = FormatToWrite(formatPath);
  Encoding file(CodecForWriting(format, formatPath), fd, formatPath);
  bool wrote = false;
  if (format == "png") {
    wrote = EncodePng(world, options, file);
  } else if (format == "tiff") {
    wrote = EncodeTiff(world, options, file);
  } else if (format == "openexr") {
    wrote = EncodeExr(world, options, file);
  } else {
    wrote = EncodeJpeg(world, options, file);
  }
  file.Finish(wrote);
}

void WriteImage(const render_host::World& world, const std::string& path,
                const std::string& formatPath, const EncodeOptions& options) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw core::Failure("output " + core::Quoted(formatPath) +
                        ": cannot create the file: " + std::strerror(errno));
  }
  try {
    WriteImage(world, fd, formatPath, options);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) {
    throw core::Failure("output " + core::Quoted(formatPath) +
                        ": writing failed: " + std::strerror(errno));
  }
}

}  // namespace media
