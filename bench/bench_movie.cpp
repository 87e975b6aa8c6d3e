// Encoding and decoding movies: frames per second of 1080p frames through
// each container's default encoder, and the bytes a frame takes.
// Counters: `fps` frames per second, `bytes_per_frame` of the file.
//
//   build/bench/bench_movie [--deep]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "media/movie_file.h"

namespace fs = std::filesystem;

namespace {

// Encodes and decodes the same 24 generated frames for each of four container extensions. Encode
// renders the frames beforehand and times only the writer, while Decode writes a movie first and
// times only the reader. Both use the same path for an extension and remove the file at the end,
// which works because the benchmarks run one after another.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 24;
// Set by main before any benchmark runs; it selects the depth of the frames written and of those
// asked back from the reader.
bool gDeep = false;

// Soft moving shapes: what a render sequence looks like to an encoder.
render_host::World Frame(int k) {
  render_host::World world(kWidth, kHeight,
                           gDeep ? render_host::Depth::k16 : render_host::Depth::k8);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Each frame shifts the pattern by 8 pixels: x = 0 in frame 1 has the u of x = 8 in frame 0.
      const double u = (x + 8.0 * k) / kWidth, v = static_cast<double>(y) / kHeight;
      const double r = 0.5 + 0.5 * std::sin(6.0 * u + 2.0 * v),
                   g = 0.5 + 0.5 * std::cos(5.0 * v - u), b = u * v;
      if (gDeep) {
        world.At16(x, y) = {32768, static_cast<uint16_t>(r * 32768),
                            static_cast<uint16_t>(g * 32768), static_cast<uint16_t>(b * 32768)};
      } else {
        world.At8(x, y) = {255, static_cast<uint8_t>(r * 255), static_cast<uint8_t>(g * 255),
                           static_cast<uint8_t>(b * 255)};
      }
    }
  }
  return world;
}

std::string Path(const char* ext) {
  return (fs::temp_directory_path() / ("fxhost_bench_movie_" + std::to_string(::getpid()) + ext))
      .string();
}

void Encode(benchmark::State& state, const char* ext) {
  std::vector<render_host::World> frames;
  // Holding the frames keeps their generation out of the timing, at the price of about 199 MB at 8
  // bits and twice that with --deep.
  for (int k = 0; k < kFrames; ++k) frames.push_back(Frame(k));
  const std::string path = Path(ext);
  for (auto _ : state) {
    // A new writer per iteration means the rate includes opening the file and finishing it.
    media::MovieWriter writer(path, path, {});
    for (const render_host::World& f : frames) writer.Write(f);
    writer.Finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                             benchmark::Counter::kIsRate);
  // Divides the whole file left by the last iteration, container data included.
  state.counters["bytes_per_frame"] = static_cast<double>(fs::file_size(path)) / kFrames;
  fs::remove(path);
}

void Decode(benchmark::State& state, const char* ext) {
  const std::string path = Path(ext);
  {
    // The block ends the writer's life before a reader opens the file.
    media::MovieWriter writer(path, path, {});
    for (int k = 0; k < kFrames; ++k) writer.Write(Frame(k));
    writer.Finish();
  }
  const render_host::Depth depth = gDeep ? render_host::Depth::k16 : render_host::Depth::k8;
  for (auto _ : state) {
    media::MovieReader reader(path, "bench");
    // The reader counts frames from 1, so frame k here is Frame(k - 1) above. A fresh reader per
    // iteration starts again at the first frame.
    for (int k = 1; k <= kFrames; ++k) benchmark::DoNotOptimize(reader.Frame(k, depth));
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                             benchmark::Counter::kIsRate);
  fs::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--deep") == 0) gDeep = true;
  }
  for (const char* ext : {".mkv", ".mov", ".mp4", ".webm"}) {
    // Skipping the dot gives labels such as Encode/mkv, while the benchmark receives the extension
    // with its dot for the path.
    benchmark::RegisterBenchmark((std::string("Encode/") + (ext + 1)).c_str(), Encode, ext)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Decode/") + (ext + 1)).c_str(), Decode, ext)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
