// The frei0r bridge at 1920x1080: what a frame through a frei0r module costs
// over the same render through the render host alone (the frame converted in
// and out, the parameters looked at), and ffmpeg's frames per second through
// its frei0r filter, against ffmpeg with the same conversions and no filter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "frei0r/frei0r_api.h"
#include "render_host/effect_instance.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr const char* kPath = "M 100 900 C 500 100 1400 100 1820 900";

using Clock = std::chrono::steady_clock;

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Frei0r {
  std::shared_ptr<render_host::Module> module;
  decltype(&f0r_init) init;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) set;
  decltype(&f0r_update) update;

  explicit Frei0r(const char* name)
      : module(render_host::Module::LoadWithoutEntry(std::string(FX_FREI0R_DIR) + "/" + name +
                                                     ".so")) {
    init = reinterpret_cast<decltype(init)>(module->Symbol("f0r_init"));
    construct = reinterpret_cast<decltype(construct)>(module->Symbol("f0r_construct"));
    destruct = reinterpret_cast<decltype(destruct)>(module->Symbol("f0r_destruct"));
    set = reinterpret_cast<decltype(set)>(module->Symbol("f0r_set_param_value"));
    update = reinterpret_cast<decltype(update)>(module->Symbol("f0r_update"));
  }
};

// The bridge's frame against the render host's, taken in turn so that both
// see the same machine, and how far the process's peak memory grows over the
// frames after the first; state.range(0) is 0 for Tessavane (its defaults, the
// frame its own map) and 1 for Orrelin along a curve.
void BM_Frei0rBridgeOverhead(benchmark::State& state) {
  const bool orrelin = state.range(0) == 1;
  const char* name = orrelin ? "orrelin" : "tessavane";
  Frei0r bridge(name);
  if (bridge.init() != 1) {
    state.SkipWithError("f0r_init failed");
    return;
  }
  f0r_instance_t instance = bridge.construct(kWidth, kHeight);

  render_host::EffectInstance effect(render_host::Module::Load(
      std::string(FX_PLUGIN_DIR) + (orrelin ? "/Orrelin.so" : "/Tessavane.so")));
  const std::shared_ptr<render_host::World> picture =
      fxbench::Waves(kWidth, kHeight, render_host::Depth::k8, 0.0);
  effect.SetInput(picture);
  if (orrelin) {
    const char* path = kPath;
    bridge.set(instance, &path, 0);
    // The same shape as the frei0r module makes of the path data.
    render_host::MaskVertex a{{100, 900}, {0, 0}, {400, -800}},
        b{{1820, 900}, {-420, -800}, {0, 0}};
    effect.AddMask(render_host::Mask::Static(render_host::MaskShape{{a, b}, false}));
    effect.SetPath("Path", 1);
  }
  std::vector<uint32_t> in(size_t{kWidth} * kHeight), out(in.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const PF_Pixel& p = picture->At8(x, y);
      const uint8_t rgba[4] = {p.red, p.green, p.blue, p.alpha};
      std::memcpy(&in[size_t(y) * kWidth + x], rgba, 4);
    }
  }

  render_host::World output;
  // Both paths once first, so that the peak after the loop shows only what
  // frames allocate beyond the first (worlds are kept while the size stays).
  effect.Render(&output);
  bridge.update(instance, 0.0, in.data(), out.data());
  const long peakBefore = PeakResidentKiB();
  double renderSeconds = 0.0, bridgeSeconds = 0.0;
  int64_t frame = 0;
  for (auto _ : state) {
    // Which goes first alternates: the second of two renders on different
    // instances waits for the workers to move over from the first's arena.
    const bool bridgeFirst = frame++ % 2 == 1;
    Clock::time_point a = Clock::now(), b, c;
    if (bridgeFirst) bridge.update(instance, 0.0, in.data(), out.data());
    b = Clock::now();
    if (effect.Render(&output) != PF_Err_NONE) {
      state.SkipWithError("render failed");
      break;
    }
    c = Clock::now();
    if (!bridgeFirst) bridge.update(instance, 0.0, in.data(), out.data());
    const Clock::time_point d = Clock::now();
    const double render = std::chrono::duration<double>(c - b).count();
    const double frei0r = std::chrono::duration<double>(bridgeFirst ? b - a : d - c).count();
    renderSeconds += render;
    bridgeSeconds += frei0r;
    state.SetIterationTime(frei0r);
    benchmark::DoNotOptimize(out.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["render_ms"] = 1e3 * renderSeconds / n;
  state.counters["frei0r_ms"] = 1e3 * bridgeSeconds / n;
  state.counters["overhead_pct"] = 100.0 * (bridgeSeconds - renderSeconds) / renderSeconds;
  state.counters["peak_growth_KiB"] = static_cast<double>(PeakResidentKiB() - peakBefore);
  bridge.destruct(instance);
}
BENCHMARK(BM_Frei0rBridgeOverhead)
    ->ArgName("orrelin")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    // The machine is shared: the median of several runs, not one run.
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// ffmpeg decoding its 1080p test source, through the filter or only through
// the same conversions to RGBA and back (filter_name empty), to the null
// muxer; frames per second as a counter.
void BM_FfmpegFramesPerSecond(benchmark::State& state) {
  constexpr int kFrames = 60;
  const int which = static_cast<int>(state.range(0));
  const std::string filter =
      which == 0   ? "format=rgba"
      : which == 1 ? "frei0r=filter_name=tessavane"
                   : std::string("frei0r=filter_name=orrelin:filter_params='") + kPath + "'";
  const std::string command =
      "FREI0R_PATH=" FX_FREI0R_DIR
      " ffmpeg -v error -nostdin -f lavfi -i testsrc=size=1920x1080:rate=25 "
      "-frames:v " +
      std::to_string(kFrames) + " -vf \"" + filter + "\" -pix_fmt yuv420p -f null - 2>/dev/null";
  double seconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError(("ffmpeg failed: " + command).c_str());
      break;
    }
    seconds += s;
    state.SetIterationTime(s);
  }
  state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_FfmpegFramesPerSecond)
    ->ArgName("none_tessavane_orrelin")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
