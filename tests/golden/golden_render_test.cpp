// Golden hashes: renders of both plug-ins on generated inputs, hashed byte for
// byte and compared with the hashes of the renders as first tested. The other
// tests check the renders' values on small worlds; these only prove that
// later work on the host's services and the pixel functions changes no byte.
// A deliberate change of a render's result must record new hashes here, with
// the reason in its commit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace {

// Odd sizes, so that no row or column count is a round number.
constexpr int kWidth = 157;
constexpr int kHeight = 93;

// FNV-1a, 64 bits, over every channel in ARGB order (16-bit channels low byte
// first, float ones as their IEEE bits, low byte first), row by row:
// independent of row padding.
uint64_t Hash(const render_host::World& w) {
  // This is the FNV offset basis, which a world with no pixels would return unchanged. The size
  // and depth are not hashed themselves, only the channel bytes.
  uint64_t h = 14695981039346656037ull;
  // Each call folds one byte into h, so the order of the calls is part of the result. The XOR has
  // to come before the multiplication for FNV-1a, and the product wraps modulo 2^64, which is well
  // defined for unsigned integers.
  auto byte = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int y = 0; y < w.height(); ++y) {
    for (int x = 0; x < w.width(); ++x) {
      if (w.depth() == render_host::Depth::k8) {
        const PF_Pixel& p = w.At8(x, y);
        // The channels are named one by one, so the hash follows this list and not the order of
        // the members in memory.
        for (uint8_t c : {p.alpha, p.red, p.green, p.blue}) byte(c);
      } else if (w.depth() == render_host::Depth::kFloat) {
        const PF_PixelFloat& p = w.AtFloat(x, y);
        for (float c : {p.alpha, p.red, p.green, p.blue}) {
          uint32_t bits;
          // Copying the bits avoids an aliasing violation and any rounding: two floats that
          // compare equal but differ in bits, such as 0.0 and -0.0, hash differently.
          std::memcpy(&bits, &c, sizeof bits);
          // Shifting gives the same byte order on any machine: 1.0f has the bits 0x3F800000 and is
          // hashed as 00, 00, 80, 3F.
          for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(bits >> (8 * i)));
        }
      } else {
        const PF_Pixel16& p = w.At16(x, y);
        for (uint16_t c : {p.alpha, p.red, p.green, p.blue}) {
          // Full scale, 32768 or 0x8000, goes in as 00 and then 80.
          byte(static_cast<uint8_t>(c & 0xFF));
          byte(static_cast<uint8_t>(c >> 8));
        }
      }
    }
  }
  return h;
}

// Smooth colour waves with a varying alpha: every sampler path (in bounds,
// between pixel centres, at the edges) and every luminance weight matters.
// Float worlds hold the 16-bit picture.
std::shared_ptr<render_host::World> Waves(int w, int h, render_host::Depth depth, double phase) {
  // Calls itself once at 16 bits and converts the result; the inner call skips this branch, so the
  // recursion ends there.
  if (depth == render_host::Depth::kFloat) {
    return std::make_shared<render_host::World>(
        Waves(w, h, render_host::Depth::k16, phase)->ConvertedTo(render_host::Depth::kFloat));
  }
  auto world = std::make_shared<render_host::World>(w, h, depth);
  // Full scale at 16 bits is 32768, not 65535.
  const double max = depth == render_host::Depth::k8 ? 255.0 : 32768.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Alpha stays within 0.5..1 and the colours within 0..1, so the products below never leave
      // the range of their integer types.
      const double a = 0.75 + 0.25 * std::cos(x * 0.05 + y * 0.03 + phase);
      const double r = 0.5 + 0.5 * std::sin(x * 0.11 + phase);
      const double g = 0.5 + 0.5 * std::sin(y * 0.17 - phase);
      // Blue does not use the phase, so worlds made with different phases still share this
      // channel's pattern.
      const double b = 0.5 + 0.5 * std::sin((x + 2 * y) * 0.07);
      if (depth == render_host::Depth::k8) {
        // The casts truncate: a wave value of 0.5 becomes 127 here (127.5 cut off) and 16384 at 16
        // bits. Rounding instead would change the generated inputs, and with them the recorded
        // hashes.
        world->At8(x, y) = PF_Pixel{static_cast<uint8_t>(a * max), static_cast<uint8_t>(r * max),
                                    static_cast<uint8_t>(g * max), static_cast<uint8_t>(b * max)};
      } else {
        world->At16(x, y) =
            PF_Pixel16{static_cast<uint16_t>(a * max), static_cast<uint16_t>(r * max),
                       static_cast<uint16_t>(g * max), static_cast<uint16_t>(b * max)};
      }
    }
  }
  return world;
}

// 8, 16, or 32 for float.
render_host::Depth DepthOf(int bits) {
  // Any number other than 32 and 16 falls through to 8 bits, without an error.
  if (bits == 32) return render_host::Depth::kFloat;
  return bits == 16 ? render_host::Depth::k16 : render_host::Depth::k8;
}

std::shared_ptr<render_host::Module> Load(const char* path) {
  return render_host::Module::Load(path);
}

// ---- Tessavane ---------------------------------------------------------------

struct TessavaneCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  int bits;
  bool high;
  const char* smoothing;
  bool antialias;
  double angle;             // degrees
  double offsetX, offsetY;  // from the layer's centre, pixels
  const char* mapBehaviour;
  int mapWidth, mapHeight;
  uint64_t hash;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const TessavaneCase& c, std::ostream* os) { *os << c.name; }

class TessavaneGolden : public testing::TestWithParam<TessavaneCase> {};

TEST_P(TessavaneGolden, RenderBytesMatchRecordedHash) {
  const TessavaneCase& c = GetParam();
  // Being static, the module is loaded by the first case and shared by the later ones, while each
  // case gets its own effect instance.
  static std::shared_ptr<render_host::Module> module = Load(TESSAVANE_MODULE);
  render_host::EffectInstance effect(module);
  const auto input = Waves(kWidth, kHeight, DepthOf(c.bits), 0.0);
  effect.SetInput(input);
  // The map has another phase than the input, and in no case the layer's size, so it is also read
  // between its pixels.
  effect.SetLayer("Map Layer", Waves(c.mapWidth, c.mapHeight, DepthOf(c.bits), 1.3));
  effect.SetFloat("Displacement Amount", 35.0);
  effect.SetQuality(c.high);
  effect.SetPopup("Smooth Map Layer", c.smoothing);
  effect.SetCheckbox("Antialiasing", c.antialias);
  effect.SetAngle("Angle", c.angle);
  // The point is absolute, with the centre at (78.5, 46.5): offsets of 130 and -70 put it at
  // (208.5, -23.5), outside the layer.
  effect.SetPoint("Offset", kWidth / 2.0 + c.offsetX, kHeight / 2.0 + c.offsetY);
  effect.SetPopup("Map Behaviour", c.mapBehaviour);
  // With several threads, a result that depended on how the work is divided or ordered could miss
  // its recorded hash.
  effect.SetThreads(3);
  render_host::World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  // Stops before the hash is compared, so the hash of a mere copy is never offered as a new value
  // to record.
  ASSERT_FALSE(out == *input) << "the render fell back to a copy: nothing is pinned down";
  char actual[32];
  // Padded to 16 digits, the text can go into the table once ull is appended; with the prefix and
  // terminator it takes 19 of the 32 bytes.
  std::snprintf(actual, sizeof actual, "0x%016" PRIx64, Hash(out));
  EXPECT_EQ(Hash(out), c.hash) << c.name << " now hashes to " << actual;
}

// Each float row repeats the settings of a 16-bit row. It still needs its own hash, since the hash
// covers the bytes as stored at that depth.
const TessavaneCase kTessavaneCases[] = {
    {"Low8", 8, false, "3x3", true, 0.0, 0, 0, "Stretch", 120, 77, 0xb62a44a3db13bcb4ull},
    {"Low16", 16, false, "3x3", true, 0.0, 0, 0, "Stretch", 120, 77, 0xa6c74d15cb8a749bull},
    {"HighDefaults8", 8, true, "3x3", false, 0.0, 0, 0, "Stretch", 120, 77, 0x804b83e187df5627ull},
    {"HighDefaults16", 16, true, "3x3", false, 0.0, 0, 0, "Stretch", 120, 77,
     0x2e3f041bf6140414ull},
    {"Smooth9Antialias8", 8, true, "9x9", true, 0.0, 0, 0, "Stretch", 120, 77,
     0x31e741ab7dd9e50aull},
    {"Smooth9Antialias16", 16, true, "9x9", true, 0.0, 0, 0, "Stretch", 120, 77,
     0xf7e04ce507b95603ull},
    {"AngleOffsetTile8", 8, true, "None", true, 37.0, 130.0, -70.0, "Tile", 61, 40,
     0xfd3715d0edd7b00bull},
    {"AngleOffsetTile16", 16, true, "None", true, 37.0, 130.0, -70.0, "Tile", 61, 40,
     0x3948a4a6d5f9b46eull},
    {"Center5x5_8", 8, true, "5x5", false, -120.0, -40.0, 25.0, "Center", 90, 130,
     0xcdaea2eac5aa13c0ull},
    {"Center5x5_16", 16, true, "5x5", false, -120.0, -40.0, 25.0, "Center", 90, 130,
     0x8d7335b68027fb88ull},
    {"LowFloat", 32, false, "3x3", true, 0.0, 0, 0, "Stretch", 120, 77, 0xfad8d53504212b38ull},
    {"Smooth9AntialiasFloat", 32, true, "9x9", true, 0.0, 0, 0, "Stretch", 120, 77,
     0xa88c7b13d10978ccull},
    {"AngleOffsetTileFloat", 32, true, "None", true, 37.0, 130.0, -70.0, "Tile", 61, 40,
     0x9bac9328b18c8ecbull},
    {"Center5x5Float", 32, true, "5x5", false, -120.0, -40.0, 25.0, "Center", 90, 130,
     0x88b751c1326575dcull},
};
// The lambda names each case after its row, as in
// Renders/TessavaneGolden.RenderBytesMatchRecordedHash/Low8, so one row can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Renders, TessavaneGolden, testing::ValuesIn(kTessavaneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Orrelin -----------------------------------------------------------------

// Three curved segments across the layer and beyond its right edge.
render_host::Mask ThreeSegments() {
  render_host::MaskShape shape;
  // Left open, four vertices make three segments; closing the shape would add a fourth, back to
  // the start.
  shape.closed = false;
  // The first vertex's second pair and the last one's third stay empty, as no segment lies beyond
  // the ends. The last vertex, at x = 175, is 18 pixels past the layer's width of 157.
  shape.vertices = {
      render_host::MaskVertex{{12.5, 80.0}, {}, {30.0, -40.0}},
      render_host::MaskVertex{{70.0, 20.25}, {-15.0, 10.0}, {25.0, -5.0}},
      render_host::MaskVertex{{140.0, 60.0}, {0.0, -30.0}, {10.0, 35.0}},
      render_host::MaskVertex{{175.0, 88.0}, {-20.0, 0.0}, {}},
  };
  return render_host::Mask::Static(shape);
}

struct OrrelinCase {
  const char* name;
  int bits;
  // These three popups are set by the number of the choice, counted from 1, where the Tessavane
  // cases use the choice's text.
  int pathBehaviour;  // 1 Continue path, 2 Normalized, 3 Loop, 4 Ping pong
  int layerTiling;    // 1 None, 2 Tile, 3 Mirrored Tile
  int mapBehaviour;   // 1 Stretch, 2 Tile, 3 Center
  double amount, timeScale;
  uint64_t hash;
};

void PrintTo(const OrrelinCase& c, std::ostream* os) { *os << c.name; }

class OrrelinGolden : public testing::TestWithParam<OrrelinCase> {};

TEST_P(OrrelinGolden, RenderBytesMatchRecordedHash) {
  const OrrelinCase& c = GetParam();
  static std::shared_ptr<render_host::Module> module = Load(ORRELIN_MODULE);
  render_host::EffectInstance effect(module);
  const auto input = Waves(kWidth, kHeight, DepthOf(c.bits), 0.4);
  effect.SetInput(input);
  // At 101 by 64 the map is smaller than the layer both ways, so a tiled map has to repeat to
  // cover it.
  effect.SetLayer("Map Layer", Waves(101, 64, DepthOf(c.bits), 2.1));
  // AddMask returns what SetPath needs to select the mask, so it has to run first. With no path
  // chosen the effect only copies its input, which the check after the render would catch.
  effect.SetPath("Path", effect.AddMask(ThreeSegments()));
  effect.SetFloat("Displacement Amount", c.amount);
  effect.SetFloat("Map Time Scale", c.timeScale);
  effect.SetPopup("Path Behaviour", c.pathBehaviour);
  effect.SetPopup("Layer Tiling", c.layerTiling);
  effect.SetPopup("Map Behaviour", c.mapBehaviour);
  effect.SetThreads(3);
  render_host::World out;
  ASSERT_EQ(effect.Render(&out), PF_Err_NONE);
  ASSERT_FALSE(out == *input) << "the render fell back to a copy: nothing is pinned down";
  char actual[32];
  std::snprintf(actual, sizeof actual, "0x%016" PRIx64, Hash(out));
  EXPECT_EQ(Hash(out), c.hash) << c.name << " now hashes to " << actual;
}

// At both 8 and 16 bits the rows cover every path behaviour, layer tiling and map behaviour at
// least once, though not every combination. The float rows repeat three of the 16-bit ones.
const OrrelinCase kOrrelinCases[] = {
    {"Continue8", 8, 1, 1, 1, 130.0, 45.0, 0x72bf6004aead6f32ull},
    {"Continue16", 16, 1, 1, 1, 130.0, 45.0, 0xf4e40730e545b049ull},
    {"Normalized8", 8, 2, 2, 1, 130.0, 45.0, 0xaa26383da1b752bfull},
    {"Normalized16", 16, 2, 2, 1, 130.0, 45.0, 0x8ea5c26c9095f0a3ull},
    {"Loop8", 8, 3, 3, 2, 160.0, 70.0, 0x2c91fdb973e95217ull},
    {"Loop16", 16, 3, 3, 2, 160.0, 70.0, 0xeba88fa9333ed61dull},
    {"PingPong8", 8, 4, 2, 3, 175.0, 30.0, 0x6a8e89065a30b35aull},
    {"PingPong16", 16, 4, 2, 3, 175.0, 30.0, 0xb87754044ca7e983ull},
    {"PingPongMirror8", 8, 4, 3, 1, 60.0, 90.0, 0xea7480cbfc0555e9ull},
    {"PingPongMirror16", 16, 4, 3, 1, 60.0, 90.0, 0x15b2ede0e9164585ull},
    {"ContinueFloat", 32, 1, 1, 1, 130.0, 45.0, 0x2f4980741ec3bebaull},
    {"LoopFloat", 32, 3, 3, 2, 160.0, 70.0, 0x12928a81a005974bull},
    {"PingPongFloat", 32, 4, 2, 3, 175.0, 30.0, 0x4d6f35e07543d6e8ull},
};
INSTANTIATE_TEST_SUITE_P(Renders, OrrelinGolden, testing::ValuesIn(kOrrelinCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
