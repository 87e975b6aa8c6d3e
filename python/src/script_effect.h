// One effect instance as a script holds it: loaded once, then any number of
// renders, each from a request that names every value the render uses.
// Values are text, checked and applied exactly as the command line's
// --set values are; layers may also be images already in memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/effect_run.h"
#include "core/render_settings.h"
#include "python/src/array_world.h"
#include "python/src/script_errors.h"
#include "render_host/effect_instance.h"

namespace python {

struct RenderRequest {
  ImageView image;
  struct Value {
    std::string name, text;  // as NAME=TEXT with --set
  };
  std::vector<Value> values;
  struct Layer {
    std::string name;
    ImageView image;
  };
  std::vector<Layer> layers;
  struct MaskArg {
    std::string text;  // SVG path data or @FILE, when not a shape
    std::optional<render_host::MaskShape> shape;
    std::string label;  // how messages name it
  };
  std::vector<MaskArg> masks;
  int64_t frame = 0;
  // The settings given by keyword, as the command line sets them (see
  // RenderOptions).
  core::RenderSettings options;
};

// The settings a script gives by keyword: the settings table's rows that
// Python takes, by name, with their help.
std::vector<std::pair<std::string, std::string>> ScriptSettings();

// Settings from their keywords' text and the frame, checked as the command
// line's are (a negative frame refused as --frames refuses it), each named in
// messages by its keyword ("quality 'best': ..."). Throws UsageProblem, also
// for a keyword that is not a script setting.
core::RenderSettings RenderOptions(const std::vector<std::pair<std::string, std::string>>& given,
                                   int64_t frame);

class ScriptEffect {
 public:
  // Throws UsageProblem (unknown name) or RenderFailure (the module does not
  // load or its setup fails).
  explicit ScriptEffect(const std::string& nameOrPath);

  const std::string& name() const noexcept { return name_; }
  const std::string& path() const noexcept { return path_; }

  // Held by whoever renders: one render at a time per instance.
  std::mutex& mutex() noexcept { return mutex_; }

  // Resets the run to `request`'s values, masks and options (the others at
  // their defaults) and holds its input for Render. Throws UsageProblem,
  // FileProblem. Returns the command line's warnings (clamped values, masks
  // no path uses), worded for Python. Call with mutex() held.
  std::vector<std::string> Apply(const RenderRequest& request);
  // The render of what Apply set, layer files read at its frame; returns
  // the plug-in's code. Call with mutex() held.
  PF_Err Render();
  // Makes the running render stop (it returns PF_Interrupt_CANCEL).
  void Cancel() noexcept { run_->instance().Cancel(); }
  const render_host::World& output() const noexcept { return output_; }
  // Seconds the last Render() took: its frame's values and the host's render.
  double renderSeconds() const noexcept { return renderSeconds_; }

 private:
  std::string name_, path_;
  std::unique_ptr<core::EffectRun> run_;
  std::mutex mutex_;
  int64_t frame_ = 0;
  render_host::Depth depth_ = render_host::Depth::k8;  // the last request's
  // Worlds reused from render to render while their size and depth hold:
  // a fresh frame-sized world costs more to allocate and clear than to fill.
  std::shared_ptr<render_host::World> input_;
  std::map<std::string, std::shared_ptr<render_host::World>> layers_;  // by parameter
  render_host::World output_;
  double renderSeconds_ = 0.0;
};

}  // namespace python
