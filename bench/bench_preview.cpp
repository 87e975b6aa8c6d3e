// One preview render request as the server handles it: the settings merged
// and read as a job, a fresh instance set up, the render, the PNG encoded.
// At 1920x1080, at full resolution and at the reduced ones the page asks
// for while a slider is dragged.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "bench_inputs.h"
#include "media/image_file.h"
#include "preview/preview_session.h"

namespace {

namespace fs = std::filesystem;

// The input and a map, written once into a folder of their own.
const fs::path& Folder() {
  static const fs::path folder = [] {
    char name[] = "/tmp/fxhost_bench_preview_XXXXXX";
    const fs::path f = mkdtemp(name);
    media::WriteImage(*fxbench::Waves(1920, 1080, render_host::Depth::k8, 0.0),
                      (f / "in.png").string(), "in.png");
    media::WriteImage(*fxbench::Waves(1920, 1080, render_host::Depth::k8, 1.3),
                      (f / "map.png").string(), "map.png");
    return f;
  }();
  return folder;
}

void PreviewRender(benchmark::State& state, const char* plugin, const char* resolution) {
  cli::RenderOptions options;
  options.Set("plugin", std::string(FX_PLUGIN_DIR) + "/" + plugin + ".so");
  options.Set("input", (Folder() / "in.png").string());
  options.Set("set", "Map Layer=" + (Folder() / "map.png").string());
  options.Set("set", "Displacement Amount=40");
  if (std::string(plugin) == "Orrelin") {
    options.Set("mask", "M 100 900 C 600 100 1300 100 1800 900");
    options.Set("set", "Path=1");
  }
  preview::PreviewSession session(options);
  const nlohmann::json request = {{"resolution", resolution}};
  size_t bytes = 0;
  for (auto _ : state) {
    const preview::PreviewRender r = session.Render(request);
    bytes = r.png.size();
    state.counters["render_ms"] = r.renderMs;
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(PreviewRender, TessavaneFull, "Tessavane", "full")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewRender, TessavaneHalf, "Tessavane", "half")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewRender, TessavaneQuarter, "Tessavane", "quarter")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewRender, OrrelinFull, "Orrelin", "full")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewRender, OrrelinHalf, "Orrelin", "half")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewRender, OrrelinQuarter, "Orrelin", "quarter")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
