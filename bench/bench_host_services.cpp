// Host service costs: ns per sampler call (8 and 16 bit, fractional and
// whole positions) and per iterate callback, on one thread and on all.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "render_host/effect_instance.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

using fx::Depth;
using fx::EffectInstance;
using fx::World;

std::unique_ptr<EffectInstance> Instance(int threads) {
  auto fx = std::make_unique<EffectInstance>(
      fx::Module::Load(std::string(FX_PLUGIN_DIR) + "/fx_fixture.so"));
  fx->SetThreads(threads);
  return fx;
}

World Filled(int w, int h, Depth depth) {
  World world(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == Depth::k8) {
        world.At8(x, y) = PF_Pixel{255, uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
      } else {
        world.At16(x, y) = PF_Pixel16{32768, uint16_t(x * 7), uint16_t(y * 5), uint16_t(x ^ y)};
      }
    }
  }
  return world;
}

// Sampler calls over a 512 x 512 world from the benchmark thread, walking
// a diagonal with a fractional or a whole-pixel step.
template <class Pixel>
void BM_Sampler(benchmark::State& state) {
  constexpr bool deep = sizeof(Pixel) == sizeof(PF_Pixel16);
  const bool fractional = state.range(0) != 0;
  auto fx = Instance(1);
  World world = Filled(512, 512, deep ? Depth::k16 : Depth::k8);
  PF_SampPB pb{};
  pb.src = world.def();
  PF_UtilCallbacks* u = fx->inData().utils;
  PF_ProgPtr ref = fx->inData().effect_ref;
  const PF_Fixed step = fractional ? 0x18A3D : 0x10000;
  PF_Fixed x = 0, y = 0;
  Pixel out{};
  for (auto _ : state) {
    if constexpr (deep) {
      u->subpixel_sample16(ref, x, y, &pb, &out);
    } else {
      u->subpixel_sample(ref, x, y, &pb, &out);
    }
    benchmark::DoNotOptimize(out);
    x += step;
    y += step / 3;
    if (x > (500 << 16)) x = 0;
    if (y > (500 << 16)) y = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sampler<PF_Pixel>)->Arg(1)->Arg(0)->ArgName("fractional");
BENCHMARK(BM_Sampler<PF_Pixel16>)->Arg(1)->Arg(0)->ArgName("fractional");

PF_Err Touch(void*, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
  out->alpha = in->alpha;
  out->red = static_cast<uint8_t>(x);
  out->green = static_cast<uint8_t>(y);
  out->blue = in->blue;
  return PF_Err_NONE;
}

struct SampleInfo {
  PF_InData* in;
  PF_SampPB pb;
};

PF_Err SampleShifted(void* refcon, int32_t x, int32_t y, PF_Pixel*, PF_Pixel* out) {
  auto* s = static_cast<SampleInfo*>(refcon);
  return s->in->utils->subpixel_sample(s->in->effect_ref, x * 65536 + 0x8000, y * 65536 + 0x4000,
                                       &s->pb, out);
}

// Iterate over a 1920 x 1080 world; items are pixel callbacks. Argument 0:
// threads (0 all); argument 1: the callback also samples (1) or not (0).
void BM_Iterate(benchmark::State& state) {
  auto fx = Instance(static_cast<int>(state.range(0)));
  World src = Filled(1920, 1080, Depth::k8);
  World dst(1920, 1080, Depth::k8);
  const void* table = nullptr;
  fx->inData().pica_basicP->AcquireSuite(kPFIterate8Suite, 1, &table);
  const auto* suite = static_cast<const PF_Iterate8Suite1*>(table);
  SampleInfo info{&fx->inData(), {}};
  info.pb.src = src.def();
  const bool sample = state.range(1) != 0;
  for (auto _ : state) {
    const PF_Err err = sample ? suite->iterate(&fx->inData(), 0, 1080, src.def(), nullptr, &info,
                                               SampleShifted, dst.def())
                              : suite->iterate(&fx->inData(), 0, 1080, src.def(), nullptr,
                                               nullptr, Touch, dst.def());
    benchmark::DoNotOptimize(err);
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Iterate)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"threads", "sample"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
