// Orrelin at 1920x1080 along a curved mask about 2000 pixels long (some 20000
// path samples): megapixels per second for full renders in both depths on one
// thread and on all of them, and the path walk on its own (frame setup plus
// a render whose pass covers one pixel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench_inputs.h"
#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::shared_ptr<render_host::Module> Orrelin() {
  static std::shared_ptr<render_host::Module> module =
      render_host::Module::Load(FX_PLUGIN_DIR "/Orrelin.so");
  return module;
}

// Two cubic segments sweeping across the frame.
render_host::Mask LongMask() {
  render_host::MaskShape shape;
  shape.vertices = {{{120, 900}, {0, 0}, {450, -650}},
                    {{1000, 400}, {-300, 100}, {300, -100}},
                    {{1800, 250}, {-250, -350}, {0, 0}}};
  return render_host::Mask::Static(shape);
}

double MaskLength(const render_host::Mask& mask) {
  double length = 0.0;
  for (const render_host::CubicBezier& s : render_host::Segments(mask.ShapeAt(0.0)))
    length += render_host::ArcLength(s);
  return length;
}

void Configure(render_host::EffectInstance& effect, int w, int h, render_host::Depth depth) {
  effect.SetInput(fxbench::Waves(w, h, depth, 0.0));
  effect.SetLayer("Map Layer", fxbench::Waves(w, h, depth, 1.7));
  effect.SetPopup("Layer Tiling", "Mirrored Tile");
  effect.SetPath("Path", effect.AddMask(LongMask()));
}

bool Rendered(benchmark::State& state, render_host::EffectInstance& effect,
              render_host::World* output) {
  const PF_Err err = effect.Render(output);
  if (err == PF_Err_NONE) return true;
  state.SkipWithError(("render failed with " + std::to_string(err)).c_str());
  return false;
}

void BM_OrrelinRender(benchmark::State& state) {
  const render_host::Depth depth = fxbench::DepthOfBits(state.range(0));
  render_host::EffectInstance effect(Orrelin());
  Configure(effect, kWidth, kHeight, depth);
  effect.SetThreads(static_cast<int>(state.range(1)));
  render_host::World output;
  for (auto _ : state) {
    if (!Rendered(state, effect, &output)) break;
    benchmark::DoNotOptimize(output.def()->data);
  }
  state.counters["Mpixels"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["pathLength"] = MaskLength(LongMask());
}

// bits: 8, 16 or 32 (float, the 16-bit frame); threads: 1 serial, 0 all cores.
BENCHMARK(BM_OrrelinRender)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{8, 16, 32}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The walk alone: a 1x1 layer, so the frame's cost is the path measurement at
// frame setup and the render's segment lengths and sample table.
void BM_OrrelinPathWalk(benchmark::State& state) {
  render_host::EffectInstance effect(Orrelin());
  Configure(effect, 1, 1, render_host::Depth::k8);
  effect.SetThreads(1);
  render_host::World output;
  for (auto _ : state) {
    if (!Rendered(state, effect, &output)) break;
    benchmark::DoNotOptimize(output.def()->data);
  }
  const double samples = std::ceil(MaskLength(LongMask()) / 0.1);
  state.counters["samples"] = samples;
  state.counters["samplesPerSecond"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * samples, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OrrelinPathWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
