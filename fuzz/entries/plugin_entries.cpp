// Fuzz entries that drive the real plug-ins through the render host:
// parameter values from text, and whole renders of small fuzzed images,
// parameters and masks. After every render the host's books must balance:
// suites, parameter and path checkouts and path preparations all returned.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/value_parse.h"
#include "fuzz/entries/byte_reader.h"
#include "fuzz/entries/fuzz_entries.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace fxfuzz {
namespace {

std::string& PluginDir() {
  static std::string dir;
  return dir;
}

// Loaded once per process: the fuzzer runs many inputs against one module.
std::shared_ptr<render_host::Module> Plugin(const char* name) {
  static std::map<std::string, std::shared_ptr<render_host::Module>> loaded;
  std::shared_ptr<render_host::Module>& module = loaded[name];
  if (module == nullptr) {
    if (PluginDir().empty()) Fail("fuzz entries: no plug-in folder set");
    module = render_host::Module::Load(PluginDir() + "/" + name + ".so");
  }
  return module;
}

// Ignores the host's refusal of one value, so that the rest of the case
// still runs.
template <typename F>
void Try(F&& set) {
  try {
    set();
  } catch (const render_host::HostError&) {
  }
}

void CheckBalanced(render_host::EffectInstance& effect, const char* what) {
  const render_host::Outstanding o = effect.accounting().outstanding();
  if (o.suites != 0 || o.paramCheckouts != 0 || o.pathCheckouts != 0 || o.pathPreparations != 0) {
    Fail(std::string(what) + ": outstanding after the render: suites " + std::to_string(o.suites) +
         ", parameter checkouts " + std::to_string(o.paramCheckouts) + ", path checkouts " +
         std::to_string(o.pathCheckouts) + ", path preparations " +
         std::to_string(o.pathPreparations));
  }
}

// A world of 1..8 x 1..8 pixels from two size bytes, its pixels from the
// bytes that follow (16-bit channels within 0..32768).
std::shared_ptr<render_host::World> FuzzedWorld(ByteReader& r, render_host::Depth depth) {
  const int w = 1 + r.Below(8), h = 1 + r.Below(8);
  auto world = std::make_shared<render_host::World>(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == render_host::Depth::k8) {
        world->At8(x, y) = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
      } else {
        auto c = [&r] { return static_cast<uint16_t>(r.U16() % 32769); };
        world->At16(x, y) = {c(), c(), c(), c()};
      }
    }
  }
  return world;
}

// 1/1 mostly; otherwise num/den with 1 <= num <= den <= 4.
PF_RationalScale FuzzedScale(uint8_t b) {
  const int32_t num = 1 + (b & 3);
  return {num, static_cast<uint32_t>(num + (b >> 2 & 3))};
}

struct Frame {
  render_host::Depth depth = render_host::Depth::k8;
  int mapKind = 0;  // 0 self, 1 none, 2 and 3 a world of its own
  uint8_t flags = 0;
};

// The settings every render shares: depth, quality, downsample, map layer.
Frame CommonSettings(ByteReader& r, render_host::EffectInstance& effect) {
  Frame f;
  f.flags = r.Byte();
  f.depth = (f.flags & 1) ? render_host::Depth::k16 : render_host::Depth::k8;
  effect.SetQuality(!(f.flags & 2));
  f.mapKind = f.flags >> 2 & 3;
  const uint8_t scale = r.Byte();
  Try([&] { effect.SetDownsample(FuzzedScale(scale), FuzzedScale(scale >> 4)); });
  effect.SetThreads(1);
  return f;
}

void SetMapAndInput(ByteReader& r, render_host::EffectInstance& effect, const Frame& f) {
  effect.SetInput(FuzzedWorld(r, f.depth));
  if (f.mapKind == 1) effect.SetLayerNone("Map Layer");
  if (f.mapKind >= 2) effect.SetLayer("Map Layer", FuzzedWorld(r, f.depth));
}

void RenderOnce(render_host::EffectInstance& effect, const char* what) {
  render_host::World output;
  Try([&] { effect.Render(&output); });
  CheckBalanced(effect, what);
}

// A mask coordinate: within a few dozen pixels of the layer mostly, any
// double now and then, but none in the band where a path is long enough to
// take seconds to walk (a million samples) yet short enough for its tables
// to be had: such a render is slow by design, not faulty.
double Coordinate(ByteReader& r) {
  const uint8_t b = r.Byte();
  if (b < 250) return static_cast<int8_t>(r.Byte()) / 4.0;
  const double v = r.Number();
  if (std::fabs(v) > 4096.0 && std::fabs(v) < 1e10) return std::fmod(v, 4096.0);
  return v;
}

render_host::MaskShape FuzzedShape(ByteReader& r, int vertexCount, bool closed) {
  render_host::MaskShape shape;
  shape.closed = closed;
  for (int i = 0; i < vertexCount; ++i) {
    render_host::MaskVertex v;
    v.point = {Coordinate(r), Coordinate(r)};
    if (r.Bit()) v.inTangent = {Coordinate(r), Coordinate(r)};
    if (r.Bit()) v.outTangent = {Coordinate(r), Coordinate(r)};
    shape.vertices.push_back(v);
  }
  return shape;
}

}  // namespace

void SetPluginDir(std::string dir) { PluginDir() = std::move(dir); }

void LoadPlugins() {
  Plugin("Tessavane");
  Plugin("Orrelin");
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

int ParamValue(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  const uint8_t head = r.Byte();
  const bool orrelin = head & 1;
  render_host::EffectInstance effect(Plugin(orrelin ? "Orrelin" : "Tessavane"));
  const render_host::Depth depth = (head & 2) ? render_host::Depth::k16 : render_host::Depth::k8;
  auto input = std::make_shared<render_host::World>(4, 3, depth);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t c = static_cast<uint8_t>(40 * x + 60 * y);
      if (depth == render_host::Depth::k8) {
        input->At8(x, y) = {255, c, static_cast<uint8_t>(255 - c), c};
      } else {
        input->At16(x, y) = {32768, static_cast<uint16_t>(c * 128), 1000, 32768};
      }
    }
  }
  effect.SetInput(input);
  if (orrelin) {
    render_host::MaskShape shape;
    shape.vertices = {{{0.5, 1.0}, {}, {1.0, -1.0}}, {{3.5, 2.0}, {-1.0, 0.0}, {}}};
    effect.AddMask(render_host::Mask::Static(shape));
  }
  // Layer files: any name but "missing.png" is a small image.
  const core::LayerLoader loader = [depth](const std::string& file) {
    if (file == "missing.png")
      throw render_host::HostError(render_host::HostErrc::kBadWorld, file + ": no such file");
    return std::make_shared<const render_host::World>(3, 2, depth);
  };
  // Then up to three values: an index byte and the text up to a newline.
  const std::vector<render_host::ParamInfo>& params = effect.params();
  const std::string_view rest(reinterpret_cast<const char*>(r.rest()), r.left());
  size_t pos = 0;
  for (int n = 0; n < 3 && pos < rest.size(); ++n) {
    const render_host::ParamInfo& param = params[static_cast<uint8_t>(rest[pos++]) % params.size()];
    size_t end = rest.find('\n', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view text = rest.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> warnings;
    Try([&] { core::ApplyParamValue(effect, param, text, loader, &warnings); });
  }
  RenderOnce(effect, orrelin ? "Orrelin" : "Tessavane");
  return 0;
}

int RenderTessavane(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  render_host::EffectInstance effect(Plugin("Tessavane"));
  const Frame f = CommonSettings(r, effect);
  const double amount = r.Number(), angle = r.Number(), x = r.Number(), y = r.Number();
  const int behaviour = 1 + r.Below(3), smoothing = 1 + r.Below(5);
  Try([&] { effect.SetFloat("Displacement Amount", amount); });
  Try([&] { effect.SetAngle("Angle", angle); });
  Try([&] { effect.SetPoint("Offset", x, y); });
  effect.SetPopup("Map Behaviour", behaviour);
  effect.SetPopup("Smooth Map Layer", smoothing);
  effect.SetCheckbox("Antialiasing", f.flags & 16);
  SetMapAndInput(r, effect, f);
  RenderOnce(effect, "Tessavane");
  return 0;
}

int RenderOrrelin(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  render_host::EffectInstance effect(Plugin("Orrelin"));
  const Frame f = CommonSettings(r, effect);
  const double amount = r.Number(), timeScale = r.Number();
  const int behaviour = 1 + r.Below(3), tiling = 1 + r.Below(3), pathBehaviour = 1 + r.Below(4);
  const int frame = r.Below(48);
  Try([&] { effect.SetFloat("Displacement Amount", amount); });
  Try([&] { effect.SetFloat("Map Time Scale", timeScale); });
  effect.SetPopup("Map Behaviour", behaviour);
  effect.SetPopup("Layer Tiling", tiling);
  effect.SetPopup("Path Behaviour", pathBehaviour);
  effect.SetTime(frame, 24, 1);
  // Up to two masks of up to five vertices, static or with two keys.
  const int maskCount = r.Below(3);
  for (int m = 0; m < maskCount; ++m) {
    const uint8_t shapeByte = r.Byte();
    const int vertexCount = 1 + shapeByte % 5;
    const bool closed = shapeByte & 8, keyed = shapeByte & 16;
    render_host::Mask mask = render_host::Mask::Static(FuzzedShape(r, vertexCount, closed));
    if (keyed) mask.keys.push_back({(1 + r.Below(48)) / 24.0, FuzzedShape(r, vertexCount, closed)});
    Try([&] { effect.AddMask(std::move(mask)); });
  }
  const int path = r.Below(static_cast<int>(effect.masks().size()) + 1);
  effect.SetPath("Path", path);
  SetMapAndInput(r, effect, f);
  RenderOnce(effect, "Orrelin");
  return 0;
}

EntryFunc EntryByName(const std::string& name) {
  static const std::map<std::string, EntryFunc> kEntries = {
      {"path_data", PathData},           {"svg_mask", SvgMask},
      {"json_mask", JsonMask},           {"job_file", JobFile},
      {"param_value", ParamValue},       {"render_tessavane", RenderTessavane},
      {"render_orrelin", RenderOrrelin},
  };
  const auto it = kEntries.find(name);
  return it == kEntries.end() ? nullptr : it->second;
}

}  // namespace fxfuzz
