// Preview render requests at 1920x1080, at full resolution and at the
// reduced ones the page asks for while a slider is dragged: in the session
// (the settings merged and applied, the render, the answer made), as raw
// pixels (what the page asks for) and as PNG; and through the server on
// loopback with the pixels, the whole round trip of a request. A slider's
// drag changes a value at every request, so every request here does too.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench_inputs.h"
#include "media/image_file.h"
#include "preview/preview_server.h"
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

cli::RenderOptions Options(const std::string& plugin) {
  cli::RenderOptions options;
  options.Set("plugin", std::string(FX_PLUGIN_DIR) + "/" + plugin + ".so");
  options.Set("input", (Folder() / "in.png").string());
  options.Set("set", "Map Layer=" + (Folder() / "map.png").string());
  options.Set("set", "Displacement Amount=40");
  if (plugin == "Orrelin") {
    options.Set("mask", "M 100 900 C 600 100 1300 100 1800 900");
    options.Set("set", "Path=1");
  }
  return options;
}

// The request a drag sends: every parameter given, the amount moved a
// little.
nlohmann::json Request(const std::string& plugin, const char* resolution, int64_t step) {
  nlohmann::json params = {{"Map Layer", (Folder() / "map.png").string()},
                           {"Displacement Amount", 40.0 + static_cast<double>(step % 2)}};
  if (plugin == "Orrelin") params["Path"] = 1;
  return {{"resolution", resolution}, {"params", params}};
}

void SessionRequest(benchmark::State& state, const char* plugin, const char* resolution,
                    preview::Transport transport) {
  preview::PreviewSession session(Options(plugin));
  session.Render(Request(plugin, resolution, 1), transport);  // the layers read, the arena started
  size_t bytes = 0;
  double prepare = 0, render = 0, encode = 0;
  int64_t step = 0;
  for (auto _ : state) {
    const preview::PreviewRender r = session.Render(Request(plugin, resolution, step++), transport);
    bytes = r.body.size();
    prepare += r.prepareMs, render += r.renderMs, encode += r.encodeMs;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["prepare_ms"] = prepare / n;
  state.counters["render_ms"] = render / n;
  state.counters["encode_ms"] = encode / n;
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The same through the server, as the page sends it.
void ServerRequest(benchmark::State& state, const char* plugin, const char* resolution) {
  preview::PreviewSession session(Options(plugin));
  const std::string token = preview::RandomToken();
  preview::PreviewServer server(session, token);
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  const httplib::Headers headers{{"X-Preview-Token", token},
                                 {"Accept", "application/octet-stream"}};
  int64_t step = 0;
  double render = 0;
  size_t bytes = 0;
  auto send = [&] {
    const auto r = client.Post("/api/render", headers, Request(plugin, resolution, step++).dump(),
                               "application/json");
    if (!r || r->status != 200) {
      state.SkipWithError("the request failed");
      return;
    }
    bytes = r->body.size();
    render += std::stod(r->get_header_value("X-Render-Ms"));
  };
  send();
  render = 0;
  for (auto _ : state) send();
  state.counters["render_ms"] = render / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
  server.Stop();
  serving.join();
}

constexpr auto kPixels = preview::Transport::kPixels;
constexpr auto kPng = preview::Transport::kPng;

}  // namespace

BENCHMARK_CAPTURE(SessionRequest, TessavaneFull, "Tessavane", "full", kPixels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, TessavaneHalf, "Tessavane", "half", kPixels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, TessavaneQuarter, "Tessavane", "quarter", kPixels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, OrrelinFull, "Orrelin", "full", kPixels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, OrrelinHalf, "Orrelin", "half", kPixels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, OrrelinQuarter, "Orrelin", "quarter", kPixels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, TessavaneFullPng, "Tessavane", "full", kPng)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SessionRequest, OrrelinFullPng, "Orrelin", "full", kPng)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ServerRequest, TessavaneFull, "Tessavane", "full")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ServerRequest, TessavaneHalf, "Tessavane", "half")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ServerRequest, OrrelinFull, "Orrelin", "full")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ServerRequest, OrrelinHalf, "Orrelin", "half")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
