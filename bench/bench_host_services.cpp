// Host service costs: ns per sampler call (8 bit, 16 bit and float,
// fractional and whole positions) and per iterate callback, on one thread
// and on all.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <type_traits>

#include "plugin_api/support/pixel_traits.h"
#include "render_host/effect_instance.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

using render_host::Depth;
using render_host::EffectInstance;
using render_host::World;

// Measures two host services through the fixture module's instance: the samplers, called 16 times
// per pixel from an iterate callback, and the iterate suite itself. Each benchmark fills a source
// world, acquires the iterate suite for its depth and passes its state to the callback as the
// refcon. Setup stays outside the timed loop. Items are sampler calls in the first benchmark and
// pixel callbacks in the second, so the reported rates have different units.
std::unique_ptr<EffectInstance> Instance(int threads) {
  auto fx = std::make_unique<EffectInstance>(
      render_host::Module::Load(std::string(FX_TEST_MODULE_DIR) + "/fx_fixture.so"));
  fx->SetThreads(threads);
  return fx;
}

// Makes a pattern that varies in x and y with full alpha, 255, 32768 or 1.0 by depth. The 8-bit
// casts wrap, so x = 300 stores 44; float red and green pass 1, reaching about 7.98 at 511.
World Filled(int w, int h, Depth depth) {
  World world(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == Depth::k8) {
        world.At8(x, y) = PF_Pixel{255, uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
      } else if (depth == Depth::kFloat) {
        world.AtFloat(x, y) = PF_PixelFloat{1.0f, x / 64.0f, y / 64.0f, (x ^ y) / 512.0f};
      } else {
        world.At16(x, y) = PF_Pixel16{32768, uint16_t(x * 7), uint16_t(y * 5), uint16_t(x ^ y)};
      }
    }
  }
  return world;
}

// Sampler calls as plug-ins make them: from the pixel function of an
// iterate over a 512 x 512 world, 16 calls per pixel, on one thread. Items
// are sampler calls; the callback's own cost is spread over the 16.
template <class Pixel>
struct SamplerBench {
  PF_InData* in;
  PF_SampPB pb;
  // Horizontal distance between samples in 16.16 fixed point, where 65536 is one pixel; the
  // vertical distance is a third of it.
  PF_Fixed step;
};

template <class Pixel>
PF_Err SixteenSamples(void* refcon, int32_t x, int32_t y, Pixel*, Pixel* out) {
  using Traits = plugin_api::PixelTraits<Pixel>;
  auto* b = static_cast<SamplerBench<Pixel>*>(refcon);
  PF_Fixed fx = x * 65536, fy = y * 65536;
  // Integer channels are summed in 32 bits, ample for 16 samples of at most 65535; float channels
  // are summed as float.
  std::conditional_t<std::is_floating_point_v<typename Traits::Channel>, float, uint32_t> acc = 0;
  for (int i = 0; i < 16; ++i) {
    Pixel p;
    Traits::Sample(b->in->utils, b->in->effect_ref, fx, fy, &b->pb, &p);
    acc += p.red;
    // At a step of 0x18A3D, about 1.54 pixels, the 16 samples reach some 23 pixels to the right,
    // so the last columns ask for positions beyond the source's edge.
    fx += b->step;
    fy += b->step / 3;
  }
  // Storing the sum puts the samples to use, so the reads cannot be dropped as dead work. In
  // integer worlds it may wrap, and nothing reads it back.
  out->red = static_cast<decltype(out->red)>(acc);
  return PF_Err_NONE;
}

template <class Pixel>
void BM_Sampler(benchmark::State& state) {
  using Suite = typename plugin_api::PixelTraits<Pixel>::IterateSuite;
  // The depth, the suite name and the Suite type all follow from Pixel and must agree, because the
  // acquired table is an untyped pointer cast to Suite below.
  constexpr Depth depth = std::is_same_v<Pixel, PF_PixelFloat> ? Depth::kFloat
                          : std::is_same_v<Pixel, PF_Pixel16>  ? Depth::k16
                                                               : Depth::k8;
  constexpr const char* suiteName = depth == Depth::kFloat ? kPFIterateFloatSuite
                                    : depth == Depth::k16  ? kPFIterate16Suite
                                                           : kPFIterate8Suite;
  auto fx = Instance(1);
  World src = Filled(512, 512, depth);
  World dst(512, 512, depth);
  SamplerBench<Pixel> b{&fx->inData(), {}, state.range(0) != 0 ? 0x18A3D : 0x10000};
  // The samplers read from this world, so it must be set before the first iterate.
  b.pb.src = src.def();
  const void* table = nullptr;
  fx->inData().pica_basicP->AcquireSuite(suiteName, 1, &table);
  for (auto _ : state) {
    const PF_Err err = static_cast<const Suite*>(table)->iterate(
        &fx->inData(), 0, 1, src.def(), nullptr, &b, SixteenSamples<Pixel>, dst.def());
    benchmark::DoNotOptimize(err);
  }
  // One iteration makes 512 * 512 * 16 = 4194304 sampler calls.
  state.SetItemsProcessed(state.iterations() * 512 * 512 * 16);
}
BENCHMARK(BM_Sampler<PF_Pixel>)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("fractional")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sampler<PF_Pixel16>)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("fractional")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sampler<PF_PixelFloat>)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("fractional")
    ->Unit(benchmark::kMillisecond);

// Does next to nothing per pixel, so the time left is mostly the cost of iterate and its calls.
PF_Err Touch(void*, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
  out->alpha = in->alpha;
  out->red = static_cast<uint8_t>(x);
  out->green = static_cast<uint8_t>(y);
  out->blue = in->blue;
  return PF_Err_NONE;
}

// One object is shared by the callbacks of a whole iterate, on several threads when the instance
// uses them, so SampleShifted must not write to it.
struct SampleInfo {
  PF_InData* in;
  PF_SampPB pb;
};

// Samples half a pixel right and a quarter down, so pixel (10, 20) reads position (10.5, 20.25)
// and needs interpolation in both directions.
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
    // Touch ignores its refcon, so it gets null; SampleShifted needs info.
    const PF_Err err = sample ? suite->iterate(&fx->inData(), 0, 1080, src.def(), nullptr, &info,
                                               SampleShifted, dst.def())
                              : suite->iterate(&fx->inData(), 0, 1080, src.def(), nullptr, nullptr,
                                               Touch, dst.def());
    benchmark::DoNotOptimize(err);
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
// Runs the four combinations of one or all threads with and without sampling. Real time matters
// here because the main thread's CPU time leaves out the workers.
BENCHMARK(BM_Iterate)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"threads", "sample"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
