// Reading and writing one 1920x1080 frame through each format's own codec
// module and through the OpenImageIO module, side by side: the same rows,
// the same layout, in bands of rows as media/image_file.cpp hands them.
// Counters: `MBps` of samples per second, `bytes` of the written file.
//
//   build/bench/bench_codecs [--benchmark_filter=Read/tiff]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <Imath/half.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/image_codec.h"
#include "render_host/module.h"

namespace fs = std::filesystem;

namespace {

// Times each case's Write and Read twice, once with the format's own codec module and once with
// the OpenImageIO one. main loads the codecs, registers a benchmark for each pair and then runs
// them, so codec pointers and the scratch folder in gFolder must outlive registration. PhotoRows
// makes the same samples on each call for a given layout. Read first writes its input with the own
// codec, so both readers decode the same file.
constexpr int kWidth = 1920, kHeight = 1080, kBand = 64;

const media::ImageCodec& LoadCodec(const std::string& path) {
  // Holds a shared pointer to each module until the process ends, because the registered
  // benchmarks keep using the codec pointers long after this function returns.
  static std::vector<std::shared_ptr<render_host::Module>> loaded;
  loaded.push_back(render_host::Module::LoadWithoutEntry(path));
  using Entry = const media::ImageCodec* (*)(int);
  auto entry = reinterpret_cast<Entry>(loaded.back()->Symbol(media::kImageCodecEntryName));
  return *entry(media::kImageCodecInterface);
}

// The remaining types, kUint16 and kHalf, both take two bytes.
size_t SampleBytes(media::SampleType t) {
  return t == media::SampleType::kUint8 ? 1 : t == media::SampleType::kFloat ? 4 : 2;
}

// The name goes into both the benchmark label and the scratch file's name, so it must be unique
// and fit for a path. ownModule is a file name that main joins to the codec directory.
struct Case {
  const char* name;
  media::WriteLayout layout;
  const char* ownModule;
};

media::WriteLayout Layout(const char* format, int channels, media::SampleType type, int alpha,
                          bool premultiplied) {
  media::WriteLayout l;
  l.format = format;
  l.width = kWidth, l.height = kHeight, l.channels = channels, l.type = type;
  l.alphaChannel = alpha, l.premultiplied = premultiplied;
  return l;
}

// Smooth light with a little grain, as a photograph or a render has.
std::vector<uint8_t> PhotoRows(const media::WriteLayout& l) {
  // The fixed seed makes the sequence repeat, so both codecs are handed identical samples.
  std::mt19937 random(7);
  const size_t count = static_cast<size_t>(l.width) * l.height * l.channels;
  std::vector<uint8_t> rows(count * SampleBytes(l.type));
  for (size_t i = 0; i < count; ++i) {
    // Samples are interleaved, so the pixel comes from dividing out the channels. With 4 channels
    // and width 1920, i = 7684 is pixel 1921, which is x = 1, y = 1, channel 0.
    const size_t pixel = i / l.channels;
    const double u = static_cast<double>(pixel % l.width) / l.width;
    const double v = static_cast<double>(pixel / l.width) / l.height;
    const int c = static_cast<int>(i % l.channels);
    double value =
        c == l.alphaChannel ? 1.0 : 0.5 + 0.4 * std::sin(3.0 * u + c) * std::cos(2.0 * v);
    // Ten bits of the generator become an offset of at most 1.5 levels of 255 either way. The
    // waves stay within 0.1 to 0.9, so the clamp below acts only on alpha, which ends between
    // about 0.994 and 1.
    value += (static_cast<double>(random() >> 16 & 1023) / 1023.0 - 0.5) * 3.0 / 255.0;
    value = std::clamp(value, 0.0, 1.0);
    if (l.type == media::SampleType::kUint8) {
      rows[i] = static_cast<uint8_t>(std::lround(value * 255));
    } else if (l.type == media::SampleType::kUint16) {
      const auto s = static_cast<uint16_t>(std::lround(value * 65535));
      // Copied bytewise because the buffer is made of bytes; the sample keeps the machine's byte
      // order.
      std::memcpy(&rows[2 * i], &s, 2);
    } else {
      // This branch stores two bytes per sample, which fits kHalf, the one remaining type among
      // the cases.
      const uint16_t s = Imath::half(static_cast<float>(value)).bits();
      std::memcpy(&rows[2 * i], &s, 2);
    }
  }
  return rows;
}

std::string gFolder;

void Write(benchmark::State& state, const Case& c, const media::ImageCodec* codec) {
  const std::vector<uint8_t> rows = PhotoRows(c.layout);
  // For the 8-bit RGB case this is 1920 * 3 = 5760 bytes; the rows have no padding between them.
  const size_t rowBytes = rows.size() / kHeight;
  const std::string path = gFolder + "/write_" + c.name;
  // media/image_file.cpp hands TIFF and OpenEXR writers larger bands, for
  // their encoders' threads.
  const int band = c.layout.format == "jpeg" ? kBand : 512;
  for (auto _ : state) {
    // The descriptor is opened and closed here, around the codec's work, and truncation makes each
    // iteration start from an empty file. Opening and closing are part of the measured time.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::string error;
    auto out = codec->Create(c.layout, fd, path, error);
    // With bands of 512 the calls cover rows 0 to 512, 512 to 1024 and 1024 to 1080; y1 is
    // exclusive.
    for (int y0 = 0; y0 < kHeight; y0 += band) {
      const int y1 = std::min(kHeight, y0 + band);
      out->WriteRows(y0, y1, &rows[rowBytes * y0]);
    }
    if (!out->Finish()) state.SkipWithError(out->error().c_str());
    ::close(fd);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  // Counts unencoded sample bytes, not file bytes. An RGB 8-bit frame is 6.2208 MB, so 10 ms per
  // iteration gives about 622.
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(rows.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Reads the file `own` wrote, as media/image_file.cpp asks for its rows.
void Read(benchmark::State& state, const Case& c, const media::ImageCodec* own,
          const media::ImageCodec* codec) {
  const std::string path = gFolder + "/read_" + c.name;
  {
    const std::vector<uint8_t> rows = PhotoRows(c.layout);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::string error;
    auto out = own->Create(c.layout, fd, path, error);
    out->WriteRows(0, kHeight, rows.data());
    out->Finish();
    ::close(fd);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string error;
    auto in = codec->Open(path, error);
    const media::CodecHeader& h = in->header();
    const bool premultiplied = h.alphaChannel >= 0 && h.premultiplied;
    // Integer samples are asked for as they are stored unless alpha is premultiplied; everything
    // else is read as float. A premultiplied half file therefore needs four bytes per sample in
    // the buffer.
    const media::SampleType asked = !premultiplied && (h.type == media::SampleType::kUint8 ||
                                                       h.type == media::SampleType::kUint16)
                                        ? h.type
                                        : media::SampleType::kFloat;
    // A codec that reports wholeImage gets all its rows asked for in one call.
    const int band = h.wholeImage ? h.height : kBand;
    std::vector<uint8_t> rows(static_cast<size_t>(h.width) * h.channels * SampleBytes(asked) *
                              band);
    for (int y0 = 0; y0 < h.height; y0 += band) {
      in->ReadRows(y0, std::min(h.height, y0 + band), asked, rows.data());
    }
    in->Finish();
    // Uses the file's own sample type rather than the asked one, so conversion to float does not
    // raise the reported rate.
    bytes = static_cast<size_t>(h.width) * h.height * h.channels * SampleBytes(h.type);
  }
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The process id keeps simultaneous runs out of each other's files.
  const fs::path folder =
      fs::temp_directory_path() / ("bench_codecs_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gFolder = folder.string();
  const std::string dir = FX_CODEC_DIR;
  static const Case kCases[] = {
      {"jpeg_rgb8_q95", Layout("jpeg", 3, media::SampleType::kUint8, -1, false), "fxhost_jpeg.so"},
      {"tiff_rgba8_zip", Layout("tiff", 4, media::SampleType::kUint8, 3, false), "fxhost_tiff.so"},
      {"tiff_rgb16_zip", Layout("tiff", 3, media::SampleType::kUint16, -1, false),
       "fxhost_tiff.so"},
      {"openexr_rgba_half_zip", Layout("openexr", 4, media::SampleType::kHalf, 3, true),
       "fxhost_exr.so"},
  };
  const media::ImageCodec* oiio = &LoadCodec(dir + "/fxhost_oiio.so");
  for (const Case& c : kCases) {
    const media::ImageCodec* own = &LoadCodec(dir + "/" + c.ownModule);
    for (const auto& [who, codec] : {std::pair{"own", own}, std::pair{"oiio", oiio}}) {
      // Labels read like Write/tiff_rgba8_zip/own, which is what the filter matches. Real time is
      // measured because work on an encoder's own threads would not show in the main thread's CPU
      // time.
      benchmark::RegisterBenchmark((std::string("Write/") + c.name + "/" + who).c_str(), Write, c,
                                   codec)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      // Read takes the own codec as well, to write the file that the codec under test then
      // decodes.
      benchmark::RegisterBenchmark((std::string("Read/") + c.name + "/" + who).c_str(), Read, c,
                                   own, codec)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  fs::remove_all(folder);
  return 0;
}
