// The render stage of the frame pipeline alone: 24 frames of 1920x1080, 8 bit,
// through RunPipeline with reads and writes that cost nothing, on `renderers`
// effect instances sharing every core; and the same 24 frames rendered one
// after another on one thread. Frames per second; what the renderers buy
// over one instance on every core, with the encoders and decoders out of
// the picture.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_inputs.h"
#include "pipeline/frame_pipeline.h"
#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Both benchmarks multiply their iterations by this count to get frames per second, so one
// iteration of either has to render exactly this many frames.
constexpr size_t kFrames = 24;

// The values double as benchmark arguments: they are cast back from `state.range(0)` and appear as
// numbers in the benchmark names.
enum Effect { kTessavane = 0, kOrrelin = 1 };

// Counts the CPUs this process may run on, so a run pinned to 4 of 16 cores gets 4. If the
// affinity call fails it falls back to the hardware count, which may be reported as 0, hence the
// floor of 1.
int Cores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) return CPU_COUNT(&cpus);
  return std::max(1u, std::thread::hardware_concurrency());
}

// The settings of bench/sequence_bench.sh's runs.
std::unique_ptr<render_host::EffectInstance> Instance(Effect effect) {
  // Function-local statics: the modules and the map are made on the first call and shared by all
  // later instances, so instances differ only in their own state. Both modules are loaded
  // whichever effect is asked for.
  static const std::shared_ptr<render_host::Module> tessavane =
      render_host::Module::Load(FX_PLUGIN_DIR "/Tessavane.so");
  static const std::shared_ptr<render_host::Module> orrelin =
      render_host::Module::Load(FX_PLUGIN_DIR "/Orrelin.so");
  static const std::shared_ptr<const render_host::World> map =
      fxbench::Waves(kWidth, kHeight, render_host::Depth::k8, 1.7);
  auto instance =
      std::make_unique<render_host::EffectInstance>(effect == kTessavane ? tessavane : orrelin);
  instance->SetLayer("Map Layer", map);
  if (effect == kTessavane) {
    instance->SetFloat("Displacement Amount", 40.0);
  } else {
    render_host::MaskShape shape;
    shape.vertices = {{{100, 500}, {0, 0}, {500, -400}}, {{1800, 500}, {-500, 400}, {0, 0}}};
    // The mask has to be added first, because `SetPath` takes what `AddMask` returns.
    instance->SetPath("Path", instance->AddMask(render_host::Mask::Static(shape)));
  }
  return instance;
}

class NoOutput : public pipeline::PendingOutput {
 public:
  void Commit() override {}
  std::string name() const override { return "nothing"; }
};

// Builds one effect instance per renderer before the timed loop, then runs the whole pipeline once
// per iteration. The stages capture locals by reference, which holds because they are used only
// inside this function's loop.
void BM_RenderStage(benchmark::State& state) {
  const auto effect = static_cast<Effect>(state.range(0));
  const int renderers = static_cast<int>(state.range(1));
  const int cores = Cores();
  std::vector<std::unique_ptr<render_host::EffectInstance>> instances;
  for (int r = 0; r < renderers; ++r) {
    instances.push_back(Instance(effect));
    // Splits the cores without remainder: 16 cores for 3 renderers give 6, 5 and 5 threads. With
    // more renderers than cores the division yields 0 for some, and 0 is the value passed to a
    // lone renderer to take all cores, so the floor of 1 keeps them from doing that.
    instances.back()->SetThreads(
        renderers == 1 ? 0 : std::max(1, cores / renderers + (r < cores % renderers)));
  }
  const std::shared_ptr<const render_host::World> input =
      fxbench::Waves(kWidth, kHeight, render_host::Depth::k8, 0.0);
  pipeline::PipelineStages stages;
  // Hands out the same world for all frame indices, so reading costs no more than copying a shared
  // pointer.
  stages.read = [&](size_t) {
    pipeline::FrameInputs in;
    in.input.world = input;
    return in;
  };
  bool failed = false;
  stages.render = [&](size_t i, pipeline::FrameInputs& in,
                      int renderer) -> std::shared_ptr<const render_host::World> {
    // Input and time are set on the instance before its render, so two renders at once must not
    // share one. The renderer number picks the instance and has to stay below `renderers`.
    render_host::EffectInstance& instance = *instances[static_cast<size_t>(renderer)];
    instance.SetInput(in.input.Get());
    instance.SetTime(static_cast<int64_t>(i), 24, 1);
    // A new world per frame, since the output is handed on to the write stage while this renderer
    // may start its next frame.
    auto output = std::make_shared<render_host::World>();
    if (instance.Render(output.get()) != PF_Err_NONE) failed = true;
    return output;
  };
  stages.write = [](size_t, const render_host::World&) -> std::unique_ptr<pipeline::PendingOutput> {
    return std::make_unique<NoOutput>();
  };
  for (auto _ : state) {
    pipeline::RunPipeline(kFrames, stages, pipeline::PipelineSizes{renderers, 1, renderers});
  }
  if (failed) state.SkipWithError("a render failed");
  // The rate divides all frames by the elapsed time, which is wall time under `UseRealTime`: an
  // iteration of 0.5 s gives 24 / 0.5 = 48 fps.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                             benchmark::Counter::kIsRate);
  state.counters["cores"] = cores;
}

// effect: 0 Tessavane, 1 Orrelin; renderers: instances rendering at once.
BENCHMARK(BM_RenderStage)
    ->ArgNames({"effect", "renderers"})
    ->ArgsProduct({{kTessavane, kOrrelin}, {1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The 24 frames one after another on one thread.
void BM_OneThreadFrames(benchmark::State& state) {
  const auto effect = static_cast<Effect>(state.range(0));
  std::unique_ptr<render_host::EffectInstance> instance = Instance(effect);
  // Overrides the thread count for this instance, making the figure the serial baseline for the
  // pipeline runs.
  instance->SetThreads(1);
  instance->SetInput(fxbench::Waves(kWidth, kHeight, render_host::Depth::k8, 0.0));
  // One world serves all frames here, as nothing keeps a finished frame once the next one starts.
  render_host::World output;
  for (auto _ : state) {
    for (size_t i = 0; i < kFrames; ++i) {
      instance->SetTime(static_cast<int64_t>(i), 24, 1);
      if (instance->Render(&output) != PF_Err_NONE) state.SkipWithError("a render failed");
      benchmark::DoNotOptimize(output.def()->data);
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                             benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OneThreadFrames)
    ->ArgNames({"effect"})
    ->Arg(kTessavane)
    ->Arg(kOrrelin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
