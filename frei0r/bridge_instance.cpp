// One frei0r instance over one effect instance.
#include "frei0r/bridge_instance.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "core/media_library.h"
#include "core/path_bound.h"
#include "core/path_data.h"
#include "core/text.h"
#include "core/value_parse.h"
#include "frei0r/frei0r_api.h"
#include "frei0r/pixel_layout.h"
#include "render_host/host_error.h"

namespace frei0r {
namespace {

using core::Quoted;

// frei0r's time in seconds becomes milliseconds at a time scale of 1000;
// the effects' renders do not depend on it, and the host's time fields hold
// 32 bits, so it is kept within about 24 days.
constexpr uint32_t kTicksPerSecond = 1000;
// 2.0e6 seconds times 1000 ticks is 2,000,000,000, just under the 2,147,483,647 a signed 32-bit
// field holds, so neither constant can grow much without lowering the other.
constexpr double kLatestSeconds = 2.0e6;

// The negated test sends NaN to 0 along with zero and negative times; infinity is cut to
// kLatestSeconds by fmin before rounding. For example, 0.04 s gives 40 and 1/30 s gives 33.
int64_t Ticks(double seconds) {
  if (!(seconds > 0.0)) return 0;
  return std::llround(std::fmin(seconds, kLatestSeconds) * kTicksPerSecond);
}

}  // namespace

// frameBytes_ widens both sides before multiplying, so the product is not cut to 32 bits, and it
// is set even for a size refused below, because CopyThrough still needs it then. The values start
// as the catalog's defaults and not dirty, so the first frame applies just what the host has
// changed.
BridgeInstance::BridgeInstance(std::shared_ptr<const EffectCatalog> catalog, unsigned width,
                               unsigned height)
    : catalog_(std::move(catalog)), frameBytes_(size_t{width} * size_t{height} * 4) {
  // values_ runs parallel to catalog_->params: one index serves both here and in the methods
  // below.
  values_.resize(catalog_->params.size());
  for (size_t i = 0; i < values_.size(); ++i) {
    const BridgeParam& p = catalog_->params[i];
    values_[i].number = p.defaultNumber;
    values_[i].x = p.defaultX;
    values_[i].y = p.defaultY;
    values_[i].text = p.defaultText;
  }
  // The values are filled in before this return, so SetValue and GetValue work even when there is
  // no effect to drive.
  if (catalog_->module == nullptr) {
    setupError_ = catalog_->error;
    return;
  }
  try {
    if (width > render_host::kMaxWorldSide || height > render_host::kMaxWorldSide || width == 0 ||
        height == 0) {
      throw std::runtime_error("a frame of " + std::to_string(width) + "x" +
                               std::to_string(height) + " pixels cannot be rendered (each side " +
                               "must be 1 to " + std::to_string(render_host::kMaxWorldSide) + ")");
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    input_ = std::make_shared<render_host::World>(width_, height_, render_host::Depth::k8);
    if (catalog_->identity.mixer)
      map_ = std::make_shared<render_host::World>(width_, height_, render_host::Depth::k8);
    run_ = std::make_unique<core::EffectRun>(
        std::make_unique<render_host::EffectInstance>(catalog_->module),
        catalog_->identity.effectName);
    // High quality on every core, at frei0r's time in ticks.
    core::RenderSettings settings;
    settings.fpsNum = kTicksPerSecond;
    settings.fpsDen = 1;
    run_->Reset(settings);
    // Set last, once every step above has succeeded: a non-null effect_ is what tells Update that
    // setup is complete. It points into run_ and owns nothing.
    effect_ = &run_->instance();
  } catch (const std::exception& e) {
    setupError_ = e.what();
    run_.reset();
    effect_ = nullptr;
  }
}

BridgeInstance::~BridgeInstance() = default;

// Records the value without touching the effect; ApplyPending hands it over at the next Update.
// The dirty flag is sticky: after 0.5, 0.7 and 0.7 again between two frames, the last call sees no
// difference but must not lose the change.
void BridgeInstance::SetValue(int index, const void* value) {
  if (index < 0 || static_cast<size_t>(index) >= values_.size() || value == nullptr) return;
  const BridgeParam& p = catalog_->params[static_cast<size_t>(index)];
  Value& v = values_[static_cast<size_t>(index)];
  switch (p.frei0rType) {
    case F0R_PARAM_DOUBLE:
    case F0R_PARAM_BOOL: {
      const double number = *static_cast<const double*>(value);
      // A NaN counts as a change each time it is set. Once one is stored, going back to the
      // earlier number also differs from it and is applied again.
      v.dirty = v.dirty || number != v.number || std::isnan(number);
      v.number = number;
      break;
    }
    case F0R_PARAM_POSITION: {
      const auto* position = static_cast<const f0r_param_position_t*>(value);
      v.dirty = v.dirty || position->x != v.x || position->y != v.y || std::isnan(position->x) ||
                std::isnan(position->y);
      v.x = position->x;
      v.y = position->y;
      break;
    }
    case F0R_PARAM_STRING: {
      const char* text = *static_cast<const char* const*>(value);
      // The text is copied, so the host's buffer need not outlive the call; a null string counts
      // as empty.
      const std::string s = text != nullptr ? text : "";
      v.dirty = v.dirty || s != v.text;
      v.text = s;
      break;
    }
    default:
      break;
  }
}

// Returns what the host last set, or the default, even where the effect was given a clamped value
// or refused it.
void BridgeInstance::GetValue(int index, void* value) const {
  if (index < 0 || static_cast<size_t>(index) >= values_.size() || value == nullptr) return;
  const BridgeParam& p = catalog_->params[static_cast<size_t>(index)];
  const Value& v = values_[static_cast<size_t>(index)];
  switch (p.frei0rType) {
    case F0R_PARAM_DOUBLE:
    case F0R_PARAM_BOOL:
      *static_cast<double*>(value) = v.number;
      break;
    case F0R_PARAM_POSITION:
      static_cast<f0r_param_position_t*>(value)->x = v.x;
      static_cast<f0r_param_position_t*>(value)->y = v.y;
      break;
    // The host receives a pointer into v.text, which stays valid until SetValue next changes this
    // parameter or the instance is destroyed.
    case F0R_PARAM_STRING:
      *static_cast<const char**>(value) = v.text.c_str();
      break;
    default:
      break;
  }
}

void BridgeInstance::Tell(const std::string& cause, const std::string& message) noexcept {
  try {
    // The cause alone is the key, so a message whose numbers differ from frame to frame is still
    // printed once.
    if (!told_.insert(cause).second) return;
    const std::string line = catalog_->identity.moduleName + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

// The cause leaves out the value, so a parameter animated beyond its range is reported once rather
// than for each new number.
void BridgeInstance::Apply(const BridgeParam& param, const std::string& text) {
  std::vector<std::string> warnings;
  run_->SetValue(param.info, text, &warnings);
  for (const std::string& w : warnings) Tell(param.info.name + " clamped", w);
}

void BridgeInstance::ApplyLayer(const BridgeParam& param, Value& value) {
  // A cleared field is no layer, as an empty path is no path.
  std::string file(core::Trimmed(value.text));
  if (file.empty()) file = "none";
  // Cleared before the new attempt, so that a file which now loads ends the copying of frames.
  value.failure.clear();
  try {
    const std::string role = "layer " + Quoted(param.info.name);
    core::LayerLoader read = [&](const std::string& path) {
      return std::make_shared<const render_host::World>(
          core::Media().ReadImage(path, render_host::Depth::k8, role));
    };
    std::vector<std::string> warnings;
    core::ApplyParamValue(*effect_, param.info, file, read, &warnings);
  } catch (const std::exception& e) {
    // The file stays unread until the name changes: every frame would fail
    // the same way.
    value.failure = e.what();
  }
}

// Masks are numbered in the order of the path parameters that hold data, so
// every path parameter is set again when any of them changes. The masks go
// through the run, which refuses one longer than the path bound at the
// render, as the command line's run does.
void BridgeInstance::ApplyPaths() {
  // Numbering starts over with each pass. With paths A, B and C and B empty, A gets the first
  // mask, B "none" and C the second; once B holds data, C moves to the third, though its own text
  // is the same.
  run_->ClearMasks();
  for (size_t i = 0; i < values_.size(); ++i) {
    const BridgeParam& p = catalog_->params[i];
    if (p.kind != ParamKind::kPath) continue;
    Value& v = values_[i];
    v.dirty = false;
    v.failure.clear();
    try {
      const std::vector<render_host::MaskShape> shapes =
          core::ParseSvgPathData(v.text, "parameter " + Quoted(p.info.name));
      if (shapes.empty()) {
        Apply(p, "none");
        continue;
      }
      const int mask = run_->AddMask(render_host::Mask::Static(shapes.front()),
                                     "parameter " + Quoted(p.info.name));
      Apply(p, std::to_string(mask));
    } catch (const std::exception& e) {
      // Kept rather than told here: Update reports it and copies frames until a later pass over
      // the paths clears it.
      v.failure = e.what();
    }
  }
}

void BridgeInstance::ApplyPending() {
  bool paths = false;
  for (size_t i = 0; i < values_.size(); ++i) {
    Value& v = values_[i];
    if (!v.dirty) continue;
    const BridgeParam& p = catalog_->params[i];
    if (p.kind == ParamKind::kPath) {
      paths = true;
      continue;
    }
    // Cleared before the attempt, so a refused value is not tried again on every frame, just when
    // the host sets a different one.
    v.dirty = false;
    if (p.kind == ParamKind::kLayer) {
      ApplyLayer(p, v);
      continue;
    }
    try {
      // ffmpeg's filter_params=0.5|self|90 reads as 90 turns: almost
      // always degrees meant as turns.
      if (p.kind == ParamKind::kAngle && std::fabs(v.number) > 1.0) {
        // This is a notice and nothing more: the angle is still applied as given. A value of 90 is
        // reported as 32400 degrees.
        Tell(p.info.name + " turns",
             "parameter " + Quoted(p.info.name) + ": " + core::FormatNumber(v.number) + " is " +
                 core::FormatNumber(v.number) + " turns (" + core::FormatNumber(v.number * 360.0) +
                 " degrees); one turn is 1.0, so 0.25 is 90 degrees");
      }
      std::string clamped;
      Apply(p, p.kind == ParamKind::kPoint ? PointValueText(p, v.x, v.y, width_, height_)
                                           : NumberValueText(p, v.number, &clamped));
      // Shares its cause with the warnings in Apply, so a parameter clamped in both places is
      // reported once.
      if (!clamped.empty()) Tell(p.info.name + " clamped", clamped);
    } catch (const std::exception& e) {
      // A refused value leaves the one before it in place.
      Tell(p.info.name + " refused", std::string(e.what()) + "; the value before it is kept");
    }
  }
  // Runs once after the loop, however many paths changed, since each pass sets all of them.
  if (paths) ApplyPaths();
}

// On the instance's workers: at 1080p a serial conversion is a good part of
// the bridge's cost.
void BridgeInstance::ToWorld(const uint32_t* frame, render_host::World& world) {
  effect_->ParallelRows(height_, width_,
                        [&](int32_t y0, int32_t y1) { FrameRowsToWorld(frame, world, y0, y1); });
}

void BridgeInstance::CopyThrough(const uint32_t* input, uint32_t* output) const noexcept {
  // In-place frames already hold the right pixels, and memcpy must not be given overlapping
  // buffers.
  if (input == nullptr || output == nullptr || input == output) return;
  std::memcpy(output, input, frameBytes_);
}

// Pending values go in first, then the pixels are converted, rendered and written out. Each
// failure path ends in CopyThrough, and since the function is noexcept, an exception that got past
// the handlers would end the host's process.
void BridgeInstance::Update(double time, const uint32_t* input, const uint32_t* map,
                            uint32_t* output) noexcept {
  if (input == nullptr || output == nullptr) return;
  constexpr const char* kCopied = "; the frame is passed through unchanged";
  try {
    if (effect_ == nullptr) {
      Tell("setup", setupError_ + kCopied);
      return CopyThrough(input, output);
    }
    ApplyPending();
    // Checked on every frame, not just after a change, because a failure lasts until its value is
    // replaced. With several failures, the first in parameter order is the one told.
    for (const Value& v : values_) {
      if (!v.failure.empty()) {
        Tell(v.failure, v.failure + kCopied);
        return CopyThrough(input, output);
      }
    }
    ToWorld(input, *input_);
    if (catalog_->identity.mixer) {
      if (map != nullptr) {
        ToWorld(map, *map_);
        effect_->SetLayer(kMapLayerName, map_);
      } else {
        // Without this, a mixer called with no map would keep using the layer set for an earlier
        // frame.
        effect_->SetLayerNone(kMapLayerName);
      }
    }
    const PF_Err err = run_->Render(Ticks(time), input_, &output_);
    if (err != PF_Err_NONE) {
      Tell("render " + std::to_string(err), catalog_->identity.effectName +
                                                " failed to render: the plug-in returned " +
                                                render_host::PluginErrorName(err) + kCopied);
      return CopyThrough(input, output);
    }
    // The host's frame is written after the render has succeeded, so a failing effect leaves
    // nothing half drawn in it.
    effect_->ParallelRows(height_, width_, [&](int32_t y0, int32_t y1) {
      WorldRowsToFrame(output_, output, y0, y1);
    });
  } catch (const core::PathTooLong& e) {
    // Told once, not once for every frame it names.
    Tell("path bound", e.what() + std::string(kCopied));
    CopyThrough(input, output);
  } catch (const std::exception& e) {
    // The message serves as its own cause, so different errors are each told once.
    Tell(e.what(), e.what() + std::string(kCopied));
    CopyThrough(input, output);
  } catch (...) {
    Tell("unknown", "rendering failed" + std::string(kCopied));
    CopyThrough(input, output);
  }
}

}  // namespace frei0r
