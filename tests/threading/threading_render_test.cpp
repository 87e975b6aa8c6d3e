// Both plug-ins on many worker threads give the serial render's bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

constexpr int kWidth = 97;  // odd sizes: rows and chunks do not divide evenly
// 61 rows over 8 threads leave 5 rows over, and over 16 threads they leave 13.
constexpr int kHeight = 61;

std::shared_ptr<render_host::Module> Load(const char* path) {
  return render_host::Module::Load(path);
}

std::shared_ptr<render_host::Module> Tessavane() {
  // The function-local static loads the module on the first call; later renders, serial and
  // threaded, share that one load.
  static std::shared_ptr<render_host::Module> module = Load(TESSAVANE_MODULE);
  return module;
}

std::shared_ptr<render_host::Module> Orrelin() {
  static std::shared_ptr<render_host::Module> module = Load(ORRELIN_MODULE);
  return module;
}

// ---- Counting the threads that ran pixels ----------------------------------
// The plug-in's basic suite hands out the host's suites, with each iterate's
// pixel function wrapped to count the threads it ran on. No lock is taken,
// so the sanitizer sees the plug-in's own synchronisation only.

SPBasicSuite* gHostBasic = nullptr;
// Copies of the host's own iterate tables. Acquire fills one when the plug-in asks for that suite,
// and the matching wrapper calls through it, so the copy must be made before the wrapper can run.
PF_Iterate8Suite1 gReal8{};
PF_Iterate16Suite1 gReal16{};
PF_IterateFloatSuite1 gRealFloat{};
// Identifies the current render. Raising it makes the mark each thread keeps in NoteThread stale,
// so a pool thread that outlives one render is counted again in the next.
std::atomic<int> gGeneration{0};
std::atomic<int> gThreadsSeen{0};

// Adds a thread once per render, however many pixels it runs: the first pixel finds an old
// generation in the thread's mark, later ones find the current one. The mark starts at -1, which
// the counter, going up from 0, does not match. Relaxed order is enough for a bare count, and it
// adds no ordering between workers that could hide a race from the sanitizer.
void NoteThread() {
  thread_local int seen = -1;
  const int generation = gGeneration.load(std::memory_order_relaxed);
  if (seen != generation) {
    seen = generation;
    gThreadsSeen.fetch_add(1, std::memory_order_relaxed);
  }
}

// What the plug-in passed to iterate, carried through the host's single refcon pointer. It lives
// on the stack of the iterate wrapper, so it is valid only until that call returns.
template <class Func>
struct Wrapped {
  void* refcon;
  Func fn;
};

// Runs on whichever thread the host picked. The refcon here is the Wrapped made in Iterate8; the
// plug-in's own refcon is taken out of it, and the plug-in's error code goes back to the host
// unchanged.
PF_Err Pixel8(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
  NoteThread();
  auto* w = static_cast<const Wrapped<PF_IteratePixel8Func>*>(refcon);
  return w->fn(w->refcon, x, y, in, out);
}

PF_Err Pixel16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out) {
  NoteThread();
  auto* w = static_cast<const Wrapped<PF_IteratePixel16Func>*>(refcon);
  return w->fn(w->refcon, x, y, in, out);
}

PF_Err PixelFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out) {
  NoteThread();
  auto* w = static_cast<const Wrapped<PF_IteratePixelFloatFunc>*>(refcon);
  return w->fn(w->refcon, x, y, in, out);
}

PF_Err Iterate8(PF_InData* in, int32_t base, int32_t final, PF_EffectWorld* src,
                const PF_LRect* area, void* refcon, PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
  // One wrapper serves all the workers of this pass. They only read it, so it needs no lock; the
  // const_cast below is there just because refcon is a pointer to non-const.
  const Wrapped<PF_IteratePixel8Func> w{refcon, fn};
  return gReal8.iterate(in, base, final, src, area, const_cast<Wrapped<PF_IteratePixel8Func>*>(&w),
                        Pixel8, dst);
}

PF_Err Iterate16(PF_InData* in, int32_t base, int32_t final, PF_EffectWorld* src,
                 const PF_LRect* area, void* refcon, PF_IteratePixel16Func fn,
                 PF_EffectWorld* dst) {
  const Wrapped<PF_IteratePixel16Func> w{refcon, fn};
  return gReal16.iterate(in, base, final, src, area,
                         const_cast<Wrapped<PF_IteratePixel16Func>*>(&w), Pixel16, dst);
}

PF_Err IterateFloat(PF_InData* in, int32_t base, int32_t final, PF_EffectWorld* src,
                    const PF_LRect* area, void* refcon, PF_IteratePixelFloatFunc fn,
                    PF_EffectWorld* dst) {
  const Wrapped<PF_IteratePixelFloatFunc> w{refcon, fn};
  return gRealFloat.iterate(in, base, final, src, area,
                            const_cast<Wrapped<PF_IteratePixelFloatFunc>*>(&w), PixelFloat, dst);
}

const PF_Iterate8Suite1 kCounting8 = {Iterate8};
const PF_Iterate16Suite1 kCounting16 = {Iterate16};
const PF_IterateFloatSuite1 kCountingFloat = {IterateFloat};

// Lets the host answer first, then swaps in a counting table for the three iterate suites. Other
// suites reach the plug-in as the host gave them.
SPErr Acquire(const char* name, int32_t version, const void** suite) {
  const SPErr err = gHostBasic->AcquireSuite(name, version, suite);
  // A failed or empty answer is passed on untouched, and the null check on the name has to come
  // before the strcmp calls.
  if (err != kSPNoError || name == nullptr || *suite == nullptr) return err;
  if (std::strcmp(name, kPFIterate8Suite) == 0) {
    gReal8 = *static_cast<const PF_Iterate8Suite1*>(*suite);
    *suite = &kCounting8;
  } else if (std::strcmp(name, kPFIterate16Suite) == 0) {
    gReal16 = *static_cast<const PF_Iterate16Suite1*>(*suite);
    *suite = &kCounting16;
  } else if (std::strcmp(name, kPFIterateFloatSuite) == 0) {
    gRealFloat = *static_cast<const PF_IterateFloatSuite1*>(*suite);
    *suite = &kCountingFloat;
  }
  return err;
}

// Release goes by name and version, not by table pointer, so the swapped tables need no undoing
// here.
SPErr Release(const char* name, int32_t version) { return gHostBasic->ReleaseSuite(name, version); }

SPBasicSuite gCountingBasic = {Acquire, Release};

// Opaque, every channel changing at its own rate, so that any pixel taken
// from the wrong place shows. A float picture is the 16-bit one.
std::shared_ptr<render_host::World> Picture(int w, int h, render_host::Depth depth, int seed) {
  if (depth == render_host::Depth::kFloat) {
    return std::make_shared<render_host::World>(
        Picture(w, h, render_host::Depth::k16, seed)->ConvertedTo(render_host::Depth::kFloat));
  }
  auto world = std::make_shared<render_host::World>(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // For x=10, y=2, seed=1: r = 50+6+17 = 73, g = 14+22+1 = 37, b = 160+21 = 181. Blue peaks at
      // 160+89 = 249, so it fits 8 bits without a modulo.
      const int r = (x * 5 + y * 3 + seed * 17) % 256;
      const int g = (x * x / 7 + y * 11 + seed) % 256;
      const int b = ((x / 9 + y / 7) % 2) * 160 + (x * y + seed) % 90;
      if (depth == render_host::Depth::k8) {
        world->At8(x, y) = PF_Pixel{255, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                    static_cast<uint8_t>(b)};
      } else {
        // Scaling by 128 and adding up to 127 gives at most 255*128+127 = 32767, just under the
        // full value 32768. The position in the low bits of red and green exposes a render that
        // drops to 8-bit precision.
        world->At16(x, y) =
            PF_Pixel16{32768, static_cast<uint16_t>(r * 128 + x % 128),
                       static_cast<uint16_t>(g * 128 + y % 128), static_cast<uint16_t>(b * 128)};
      }
    }
  }
  return world;
}

struct Case {
  std::string name;
  bool tessavane = true;
  render_host::Depth depth = render_host::Depth::k8;
  // Popup position: 1 no tiling, 2 tile, 3 mirrored tile. Render reads it only when tessavane is
  // false.
  int tiling = 1;  // Orrelin's "Layer Tiling"
};

render_host::Mask Path() {
  render_host::MaskShape shape;
  shape.vertices = {render_host::MaskVertex{{6.0, 50.0}, {}, {30.0, -30.0}},
                    render_host::MaskVertex{{60.0, 12.0}, {-10.0, -5.0}, {15.0, 10.0}},
                    render_host::MaskVertex{{80.0, 55.0}, {}, {}},
                    render_host::MaskVertex{{20.0, 30.0}, {10.0, 10.0}, {}}};
  return render_host::Mask::Static(shape);
}

// The render, and how many threads ran its pixels into *threadsSeen.
render_host::World Render(const Case& c, int threads, int* threadsSeen = nullptr) {
  render_host::EffectInstance fx(c.tessavane ? Tessavane() : Orrelin());
  fx.SetThreads(threads);
  // The host's table is kept in a global because Acquire and Release get no context argument, so
  // only one Render may run at a time. The swap comes before the settings and the render, so
  // suites acquired from here on go through the counting tables.
  gHostBasic = fx.inData().pica_basicP;
  fx.inData().pica_basicP = &gCountingBasic;
  // Both counters are reset before the render starts, so that its first pixel already sees the new
  // generation and a zero count.
  gGeneration.fetch_add(1);
  gThreadsSeen.store(0);
  fx.SetInput(Picture(kWidth, kHeight, c.depth, 1));
  // The map differs from the input in size and seed, so mixing up the two layers changes the
  // result.
  fx.SetLayer("Map Layer", Picture(53, 41, c.depth, 4));
  if (c.tessavane) {
    fx.SetQuality(true);
    fx.SetFloat("Displacement Amount", 900.0);
    fx.SetAngle("Angle", 40.0);
    fx.SetPopup("Smooth Map Layer", "5x5");
    fx.SetCheckbox("Antialiasing", true);
  } else {
    fx.SetFloat("Displacement Amount", 140.0);
    fx.SetFloat("Map Time Scale", 60.0);
    fx.SetPopup("Path Behaviour", "Ping pong");
    fx.SetPopup("Layer Tiling", c.tiling);
    fx.SetPath("Path", fx.AddMask(Path()));
  }
  render_host::World output;
  // A failed render is recorded, but the function still returns its output, so callers go on to
  // compare it.
  EXPECT_EQ(fx.Render(&output), PF_Err_NONE);
  if (threadsSeen != nullptr) *threadsSeen = gThreadsSeen.load();
  // Puts the host's table back before fx is destroyed on return.
  fx.inData().pica_basicP = gHostBasic;
  return output;
}

class ManyThreads : public ::testing::TestWithParam<Case> {};

TEST_P(ManyThreads, RenderIsTheSerialRenderBitForBit) {
  // The single-threaded result is the reference. Picture depends only on its arguments, so calling
  // it again below rebuilds the same input.
  const render_host::World serial = Render(GetParam(), 1);
  // Something was displaced, so that the comparison says something.
  ASSERT_FALSE(serial == *Picture(kWidth, kHeight, GetParam().depth, 1));
  for (int threads : {8, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    int seen = 0;
    const render_host::World parallel = Render(GetParam(), threads, &seen);
    // EXPECT rather than ASSERT, so a mismatch on 8 threads does not skip the run on 16.
    EXPECT_TRUE(parallel == serial);
    // How many took part is the scheduler's affair; it is shown, not checked.
    std::printf(
        "[ threads  ] %s on %d threads: %d threads ran pixels "
        "(a host may start fresh ones per pass)\n",
        GetParam().name.c_str(), threads, seen);
  }
}

// Each tiling case reaches past the layer's edges, where the modes differ.
TEST(ManyThreadsCases, TilingModesRenderDifferently) {
  const render_host::World none = Render(Case{"", false, render_host::Depth::k8, 1}, 1);
  const render_host::World tile = Render(Case{"", false, render_host::Depth::k8, 2}, 1);
  const render_host::World mirrored = Render(Case{"", false, render_host::Depth::k8, 3}, 1);
  // All three pairs are compared, since two differences alone would still allow the first and last
  // mode to match.
  EXPECT_FALSE(none == tile);
  EXPECT_FALSE(tile == mirrored);
  EXPECT_FALSE(none == mirrored);
}

// Tessavane cases leave out the tiling, which stays at 1. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BothEffects, ManyThreads,
    ::testing::Values(Case{"Tessavane_8bit", true, render_host::Depth::k8},
                      Case{"Tessavane_16bit", true, render_host::Depth::k16},
                      Case{"Orrelin_8bit_no_tiling", false, render_host::Depth::k8, 1},
                      Case{"Orrelin_8bit_tile", false, render_host::Depth::k8, 2},
                      Case{"Orrelin_8bit_mirrored_tile", false, render_host::Depth::k8, 3},
                      Case{"Orrelin_16bit_no_tiling", false, render_host::Depth::k16, 1},
                      Case{"Orrelin_16bit_tile", false, render_host::Depth::k16, 2},
                      Case{"Orrelin_16bit_mirrored_tile", false, render_host::Depth::k16, 3},
                      Case{"Tessavane_float", true, render_host::Depth::kFloat},
                      Case{"Orrelin_float_mirrored_tile", false, render_host::Depth::kFloat, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
