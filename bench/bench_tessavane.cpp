// Tessavane full-frame renders at 1920x1080: megapixels per second for every
// depth (float renders the 16-bit frame), at low quality, at high quality with the defaults (3x3
// smoothing, no antialiasing) and with 9x9 smoothing and antialiasing, on one thread and on all of
// them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench_inputs.h"
#include "render_host/effect_instance.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

enum Setting { kLowQuality = 0, kHighDefaults = 1, kHighSmooth9Antialias = 2 };

std::shared_ptr<render_host::Module> Tessavane() {
  static std::shared_ptr<render_host::Module> module =
      render_host::Module::Load(FX_PLUGIN_DIR "/Tessavane.so");
  return module;
}

void BM_TessavaneRender(benchmark::State& state) {
  const render_host::Depth depth = fxbench::DepthOfBits(state.range(0));
  const auto setting = static_cast<Setting>(state.range(1));
  const int threads = static_cast<int>(state.range(2));

  render_host::EffectInstance effect(Tessavane());
  effect.SetInput(fxbench::Waves(kWidth, kHeight, depth, 0.0));
  effect.SetLayer("Map Layer", fxbench::Waves(kWidth, kHeight, depth, 1.7));
  effect.SetFloat("Displacement Amount", 40.0);
  effect.SetQuality(setting != kLowQuality);
  if (setting == kHighSmooth9Antialias) {
    effect.SetPopup("Smooth Map Layer", "9x9");
    effect.SetCheckbox("Antialiasing", true);
  }
  effect.SetThreads(threads);

  render_host::World output;
  for (auto _ : state) {
    const PF_Err err = effect.Render(&output);
    if (err != PF_Err_NONE) {
      state.SkipWithError(("render failed with " + std::to_string(err)).c_str());
      break;
    }
    benchmark::DoNotOptimize(output.def()->data);
  }
  state.counters["Mpixels"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

// bits: 8, 16 or 32 (float); setting: 0 low quality, 1 high quality defaults, 2 9x9
// smoothing and antialiasing; threads: 1 serial, 0 all cores.
BENCHMARK(BM_TessavaneRender)
    ->ArgNames({"bits", "setting", "threads"})
    ->ArgsProduct({{8, 16, 32}, {kLowQuality, kHighDefaults, kHighSmooth9Antialias}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
