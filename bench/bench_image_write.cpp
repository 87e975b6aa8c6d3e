// Time and size of writing one frame per format and compression choice, on
// a photo-like frame (smooth light and shapes with a little grain) and a
// noisy one (every channel random), the two ends of what deflate sees.
// Counters: `bytes` of the file, `MBps` of pixels written per second.
//
//   build/bench/bench_image_write [--size=1920x1080|3840x2160] [--deep]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "media/encode_options.h"
#include "media/image_file.h"

namespace fs = std::filesystem;

namespace {

int gWidth = 1920, gHeight = 1080;
bool gDeep = false;

// The high bits of a Mersenne twister: an LCG's low bits repeat with short
// periods, which the PNG filters would find and compress.
uint32_t Next(std::mt19937& random) { return random() >> 16; }

// Light falling off across the frame, a few soft discs and grain of about
// two levels: what deflate meets in a photograph or a render.
render_host::World PhotoLike(int w, int h, render_host::Depth depth) {
  render_host::World world(w, h, depth);
  std::mt19937 seed(7);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      double c[3] = {0.55 + 0.35 * std::sin(3.1 * u + 1.0) * std::cos(2.3 * v),
                     0.45 + 0.30 * std::cos(2.0 * u - 1.7 * v), 0.35 + 0.40 * v * (1 - u)};
      for (int k = 0; k < 4; ++k) {
        const double cx = 0.2 + 0.2 * k, cy = 0.3 + 0.15 * (k % 3);
        const double d = std::hypot(u - cx, (v - cy) * h / w);
        const double disc = 0.5 * (1 - std::tanh((d - 0.08) * 60));
        c[k % 3] += 0.3 * disc;
      }
      for (double& ch : c) {
        ch += (static_cast<double>(Next(seed) % 1000) / 1000.0 - 0.5) * 4.0 / 255.0;
        ch = std::clamp(ch, 0.0, 1.0);
      }
      if (depth == render_host::Depth::k8) {
        world.At8(x, y) = {255, static_cast<uint8_t>(std::lround(c[0] * 255)),
                           static_cast<uint8_t>(std::lround(c[1] * 255)),
                           static_cast<uint8_t>(std::lround(c[2] * 255))};
      } else {
        world.At16(x, y) = {32768, static_cast<uint16_t>(std::lround(c[0] * 32768)),
                            static_cast<uint16_t>(std::lround(c[1] * 32768)),
                            static_cast<uint16_t>(std::lround(c[2] * 32768))};
      }
    }
  }
  return world;
}

render_host::World Noisy(int w, int h, render_host::Depth depth) {
  render_host::World world(w, h, depth);
  std::mt19937 seed(11);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == render_host::Depth::k8) {
        world.At8(x, y) = {255, static_cast<uint8_t>(Next(seed)), static_cast<uint8_t>(Next(seed)),
                           static_cast<uint8_t>(Next(seed))};
      } else {
        world.At16(x, y) = {32768, static_cast<uint16_t>(Next(seed) % 32769),
                            static_cast<uint16_t>(Next(seed) % 32769),
                            static_cast<uint16_t>(Next(seed) % 32769)};
      }
    }
  }
  return world;
}

void Write(benchmark::State& state, const render_host::World* world, std::string ext,
           std::string compression) {
  const std::string path =
      (fs::temp_directory_path() / ("fxhost_bench_write_" + std::to_string(::getpid()) + "." + ext))
          .string();
  const std::string format = *media::OutputFormatFor(path);
  const media::EncodeOptions options =
      compression.empty() ? media::EncodeOptions{}
                          : media::ParseCompression(format, compression, "--compression");
  for (auto _ : state) media::WriteImage(*world, path, path, options);
  const double bytes = static_cast<double>(fs::file_size(path));
  state.counters["bytes"] = bytes;
  state.counters["MBps"] = benchmark::Counter(
      static_cast<double>(world->width()) * world->height() * 4 * (gDeep ? 2 : 1) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate);
  fs::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size=", 7) == 0) {
      std::sscanf(argv[i] + 7, "%dx%d", &gWidth, &gHeight);
    } else if (std::strcmp(argv[i], "--deep") == 0) {
      gDeep = true;
    }
  }
  const render_host::Depth depth = gDeep ? render_host::Depth::k16 : render_host::Depth::k8;
  static const render_host::World photo = PhotoLike(gWidth, gHeight, depth);
  static const render_host::World noisy = Noisy(gWidth, gHeight, depth);
  struct Choice {
    const char* ext;
    std::string compression;  // empty: the default
  };
  std::vector<Choice> choices;
  for (int level = 0; level <= 9; ++level) choices.push_back({"png", std::to_string(level)});
  for (const char* filter : {"none", "sub", "avg", "paeth", "adaptive"}) {
    choices.push_back({"png", std::to_string(media::kDefaultPngLevel) + ":" + filter});
  }
  choices.push_back({"png", "6:adaptive"});  // zlib's and libpng's own defaults
  for (const char* c : {"none", "lzw", "zip:1", "zip"}) choices.push_back({"tif", c});
  for (const char* c : {"none", "rle", "zip:1", "zip", "zips", "piz", "pxr24"}) {
    choices.push_back({"exr", c});
  }
  choices.push_back({"jpg", ""});
  for (const auto& [name, world] : {std::pair{"photo", &photo}, std::pair{"noisy", &noisy}}) {
    for (const Choice& c : choices) {
      const std::string label = std::string(name) + "/" + c.ext + "/" +
                                (c.compression.empty() ? "default" : c.compression);
      benchmark::RegisterBenchmark(label.c_str(), Write, world, c.ext, c.compression)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.5);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
