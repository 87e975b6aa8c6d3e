// Helpers shared by the host tests: module paths, small worlds and an
// instance of the fixture effect.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "render_host/effect_instance.h"
#include "render_host/host_error.h"
#include "render_host/module.h"
#include "render_host/world.h"

inline bool operator==(const PF_Pixel& a, const PF_Pixel& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator==(const PF_Pixel16& a, const PF_Pixel16& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel& p) {
  return os << "ARGB(" << int(p.alpha) << "," << int(p.red) << "," << int(p.green) << ","
            << int(p.blue) << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel16& p) {
  return os << "ARGB16(" << p.alpha << "," << p.red << "," << p.green << "," << p.blue << ")";
}

namespace render_host::test {

inline std::string ModulePath(const std::string& name) {
  return std::string(FX_TEST_MODULE_DIR) + "/" + name + ".so";
}

inline std::unique_ptr<EffectInstance> Fixture() {
  return std::make_unique<EffectInstance>(Module::Load(ModulePath("fx_fixture")));
}

// A world whose pixel (x, y) is f(x, y).
inline std::shared_ptr<World> World8(int w, int h, const std::function<PF_Pixel(int, int)>& f) {
  auto world = std::make_shared<World>(w, h, Depth::k8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) world->At8(x, y) = f(x, y);
  return world;
}

inline std::shared_ptr<World> World16(int w, int h, const std::function<PF_Pixel16(int, int)>& f) {
  auto world = std::make_shared<World>(w, h, Depth::k16);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) world->At16(x, y) = f(x, y);
  return world;
}

// A pixel pattern with every channel distinct and varying with position.
inline PF_Pixel Pattern8(int x, int y) {
  return PF_Pixel{static_cast<uint8_t>(255 - 3 * x - y), static_cast<uint8_t>(10 * x + y),
                  static_cast<uint8_t>(7 * y + x), static_cast<uint8_t>((x * y * 13) & 0xFF)};
}

inline PF_Pixel16 Pattern16(int x, int y) {
  return PF_Pixel16{static_cast<uint16_t>(32768 - 301 * x - 7 * y),
                    static_cast<uint16_t>(1000 * x + 3 * y), static_cast<uint16_t>(777 * y + x),
                    static_cast<uint16_t>((x * y * 1301) % 32769)};
}

// The suites table the host hands out, acquired outside any command.
template <class Suite>
const Suite* SuiteOf(EffectInstance& fx, const char* name) {
  const void* suite = nullptr;
  fx.inData().pica_basicP->AcquireSuite(name, 1, &suite);
  return static_cast<const Suite*>(suite);
}

}  // namespace render_host::test
