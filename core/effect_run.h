// One effect driven frame by frame the way every front-end drives it: the
// instance, its masks, the values and parameter tracks of a render's
// settings, the path bound, and the layer files the values name, looked up
// through the front-end. The command line, the preview, the farm, Python
// and the frei0r modules each turn their own input into settings and hand
// pictures in and out; what happens to a frame in between is here, once.
//
// A run may be reset to other settings any number of times on the same
// instance (the preview and the Python module keep one for their life).
// Not thread-safe: one frame renders at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/render_settings.h"
#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/world.h"

namespace core {

// A warning about a run's settings. `text` is the command line's wording;
// `kind` lets another front-end word it its own way.
struct RunWarning {
  enum class Kind {
    kValueClamped,               // a float slider's value brought into its range
    kMasksIgnored,               // masks given to an effect with no path parameter
    kMasksUnused,                // masks given, but no path parameter chooses one
    kLayerPatternWithoutFrames,  // a layer with a frame number pattern in a render of one still
  };
  Kind kind;
  std::string text;
};

// One mask argument, in the order path values number them from 1.
struct RunMask {
  std::string text;   // "@FILE" or path data, as --mask takes it; unused with `mask`
  std::string label;  // how messages name it: "--mask 'M 0 0 L 9 9'", "masks[2]"
  std::optional<render_host::Mask> mask = std::nullopt;  // a mask made already
  // Where an "@FILE" mask is read from when not FILE itself: an opened
  // descriptor's /proc/self/fd path, so that a name swapped after its
  // check cannot lead the read elsewhere.
  std::string readFrom = {};
};

// The masks of `settings`, each named by settings.maskLabels when it has a
// label for it, else as --mask names it.
std::vector<RunMask> MasksOf(const RenderSettings& settings);

// Adds `masks` to `instance` in order, after those it has (path values
// number them from 1), mask files read at `fps`. Returns the mask files
// read; `labels`, when given, gets each mask's name for messages by number
// ("mask 2 (--mask '...')"). Throws Failure for a missing file, UsageError
// naming the mask by its label for a bad one.
std::vector<std::string> AddRunMasks(render_host::EffectInstance& instance,
                                     std::vector<RunMask> masks, double fps,
                                     std::vector<std::string>* labels = nullptr);

class EffectRun {
 public:
  // The picture of a layer file, `path` being the file at the frame (a
  // pattern formatted already), for frame `frame`. Throws what reading it
  // throws.
  using LayerLookup = std::function<std::shared_ptr<const render_host::World>(
      const std::string& path, int64_t frame)>;

  // `effectName` names the effect in warnings and failures ("Orrelin").
  EffectRun(std::unique_ptr<render_host::EffectInstance> instance, std::string effectName);
  ~EffectRun();
  EffectRun(const EffectRun&) = delete;
  EffectRun& operator=(const EffectRun&) = delete;

  // Every value back to its default and every mask dropped, then the
  // settings' masks (or `masks`, in place of them), tracks, quality,
  // resolution, pixel aspect, threads and frame rate. Every key's value is
  // applied once, so that a bad one fails here (layer files are only
  // noted). Throws ToolError naming the mask or track's source. Returns the
  // warnings, in the order the command line prints them.
  std::vector<RunWarning> Reset(const RenderSettings& settings);
  std::vector<RunWarning> Reset(const RenderSettings& settings, std::vector<RunMask> masks);

  // A mask added after Reset, by a front-end that builds its masks as its
  // values change (frei0r's path parameters), named in messages by `label`
  // ("parameter 'Path'"). Returns its number from 1. ClearMasks drops every
  // mask, those of Reset too.
  int AddMask(render_host::Mask mask, std::string label);
  void ClearMasks();

  // Where layer files are read from when Render is given no lookup of its
  // own. Without one, a value that names a file fails.
  void SetLayerLookup(LayerLookup lookup);

  // One value now, as --set would give it, until the next Reset (a track
  // of the parameter sets it again at every frame). A path value is
  // bounded as a track's is. A layer file is read through the lookup at
  // the last frame rendered. Throws render_host::HostError as
  // ApplyParamValue does; a clamping warning goes to `warnings`.
  void SetValue(const render_host::ParamInfo& param, const std::string& text,
                std::vector<std::string>* warnings = nullptr);

  // Renders frame `frame` of `input` into `output`: the time, the tracks'
  // values at the frame, the path bound, then the effect. Layer files come
  // from `layers`, else from the run's lookup. Throws ToolError naming the
  // track and the frame for a value refused, or the mask for one longer than
  // the path bound; returns the plug-in's code (FailureText words it).
  PF_Err Render(int64_t frame, std::shared_ptr<const render_host::World> input,
                render_host::World* output, const LayerLookup& layers = {});

  // "Orrelin: rendering frame 3 failed: the plug-in returned ..."
  std::string FailureText(int64_t frame, PF_Err err) const;

  // What the settings read whatever the frame: the mask files, in order.
  const std::vector<std::string>& maskFiles() const noexcept { return maskFiles_; }
  // The layer files that the values name, patterns as given.
  const std::vector<std::string>& layerFiles() const noexcept { return layerFiles_; }
  // The layer files that the values at `frame` name (patterns formatted),
  // so that a front-end can read them ahead.
  std::vector<std::string> LayerFilesAt(int64_t frame) const;
  // Each mask's name in messages, by number from 1: "mask 1 (--mask '...')".
  const std::vector<std::string>& maskLabels() const noexcept { return maskLabels_; }

  const std::string& effectName() const noexcept { return effectName_; }
  render_host::EffectInstance& instance() noexcept { return *instance_; }
  const render_host::EffectInstance& instance() const noexcept { return *instance_; }

 private:
  void AddMasks(std::vector<RunMask> masks);
  std::shared_ptr<const render_host::World> LayerAt(const std::string& file, int64_t frame,
                                                    const LayerLookup& layers) const;
  void BoundPaths(int64_t frame) const;

  std::unique_ptr<render_host::EffectInstance> instance_;
  std::string effectName_;
  bool fresh_ = true;  // nothing set since the instance was made
  std::optional<FrameParams> params_;
  LayerLookup lookup_;
  uint32_t fpsNum_ = 24, fpsDen_ = 1;
  int64_t lastFrame_ = 0;
  std::vector<std::string> maskFiles_, layerFiles_, maskLabels_;
  // Each path parameter's mask number (by parameter index), as last set.
  std::map<int, int> pathMasks_;
};

}  // namespace core
