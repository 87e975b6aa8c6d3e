// One frei0r instance: an effect instance of its own, driven through its
// whole life by the render host exactly as `fxhost render` drives it, with
// the frame converted in and out of 8-bit worlds that are kept while the
// size stays the same.
//
// Failures never reach the frei0r host: a frame that cannot be rendered (a
// layer file that cannot be read, path data that does not parse, the effect
// failing) is the input copied to the output, and each cause is told once per
// instance in one line on stderr. A bad number is refused with such a line
// and the previous value kept; an out-of-range one is clamped, also with it.
//
// One instance is used by one thread at a time (frei0r's rule); instances
// share nothing mutable, so several render at once.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/effect_run.h"
#include "frei0r/effect_catalog.h"
#include "render_host/effect_instance.h"
#include "render_host/world.h"

namespace frei0r {

class BridgeInstance {
 public:
  // Never throws for a failing effect: the instance then copies frames and
  // says why once.
  BridgeInstance(std::shared_ptr<const EffectCatalog> catalog, unsigned width, unsigned height);
  ~BridgeInstance();

  // frei0r's value pointers: double*, f0r_param_position_t* or char** by the
  // parameter's type. An index out of range is ignored.
  void SetValue(int index, const void* value);
  void GetValue(int index, void* value) const;

  // `map` is the mixers' second input; null for filters.
  void Update(double time, const uint32_t* input, const uint32_t* map, uint32_t* output) noexcept;

  // Prints "<module>: <message>" on stderr unless `cause` was told before.
  void Tell(const std::string& cause, const std::string& message) noexcept;

 private:
  struct Value {
    double number = 0.0;
    double x = 0.0, y = 0.0;
    std::string text;
    bool dirty = false;
    std::string failure;  // why frames are copied while this value stays
  };

  void ApplyPending();
  void ApplyPaths();
  void ApplyLayer(const BridgeParam& param, Value& value);
  void Apply(const BridgeParam& param, const std::string& text);
  void ToWorld(const uint32_t* frame, render_host::World& world);
  void CopyThrough(const uint32_t* input, uint32_t* output) const noexcept;

  std::shared_ptr<const EffectCatalog> catalog_;
  size_t frameBytes_ = 0;       // of one frei0r frame
  int width_ = 0, height_ = 0;  // the frame's, once the worlds could be made
  std::unique_ptr<core::EffectRun> run_;
  render_host::EffectInstance* effect_ = nullptr;  // the run's
  std::string setupError_;                         // why there is no effect instance
  std::vector<Value> values_;
  std::shared_ptr<render_host::World> input_, map_;
  render_host::World output_;
  std::set<std::string> told_;
};

}  // namespace frei0r
