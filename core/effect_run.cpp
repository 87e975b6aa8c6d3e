// One effect driven frame by frame: settings applied, frames rendered.
#include "core/effect_run.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/file_names.h"
#include "core/frames.h"
#include "core/mask_files.h"
#include "core/messages.h"
#include "core/path_bound.h"
#include "core/value_parse.h"
#include "render_host/host_error.h"

namespace core {

namespace {

// Masks change nothing unless a path parameter names one: the most common
// first try renders the input unchanged, so it is said, with the fix.
void WarnOfUnusedMasks(const render_host::EffectInstance& instance, const RenderSettings& s,
                       const std::string& effectName, std::vector<RunWarning>& warnings) {
  const render_host::ParamInfo* path = nullptr;
  for (const render_host::ParamInfo& p : instance.params()) {
    if (p.type == PF_Param_PATH) {
      path = &p;
      break;
    }
  }
  if (path == nullptr) {
    warnings.push_back({RunWarning::Kind::kMasksIgnored,
                        "the masks are ignored: " + effectName + " has no path parameter"});
    return;
  }
  // A nonzero default already picks a mask, so an effect whose settings hold no track for this
  // parameter can still count as using one.
  bool used = path->def.u.path.dephault != 0;
  for (const RenderSettings::Track& t : s.tracks) {
    if (t.track.name != path->name) continue;
    // The last matching track decides, and within it one nonzero key is enough: a track of 1
    // followed by a track of 0 ends as unused, while a single track with keys 0 and 2 ends as
    // used.
    used = false;  // a later track of the parameter replaces an earlier one
    for (const Keyframe& key : t.track.keys) {
      // Text that doesn't parse as a mask number counts as 0 here, that is, as choosing no mask.
      if (ParseMaskNumberText(key.value).value_or(0) != 0) used = true;
    }
  }
  if (!used) {
    warnings.push_back(
        {RunWarning::Kind::kMasksUnused,
         "the masks change nothing: no path parameter uses them; choose one with --set \"" +
             path->name + "=1\""});
  }
}

// A layer named by a frame number pattern in a render of one still: the
// frame it reads is said, as nothing else shows it.
void WarnOfLayerPatternsWithoutFrames(const RenderSettings& s,
                                      const std::vector<std::string>& layerFiles,
                                      std::vector<RunWarning>& warnings) {
  // With a frame range a pattern is expected, so there is nothing to say.
  if (s.frames) return;
  for (const std::string& layer : layerFiles) {
    if (HasFramePattern(layer)) {
      warnings.push_back({RunWarning::Kind::kLayerPatternWithoutFrames,
                          "layer " + Quoted(layer) +
                              " has a frame number pattern, but without --frames " +
                              "this is frame 0: " + Quoted(AtFrame(layer, 0)) + " is read"});
    }
  }
}

}  // namespace

std::vector<RunMask> MasksOf(const RenderSettings& s) {
  std::vector<RunMask> masks;
  for (size_t i = 0; i < s.masks.size(); ++i) {
    const std::string& text = s.masks[i];
    // The label list may be shorter than the mask list or hold empty entries; both fall back to
    // the quoted text. Text of 61 characters or more is cut to its first 57 plus "...", so the
    // part inside the quotes is at most 60 long, and text of exactly 60 stays whole.
    std::string label =
        i < s.maskLabels.size() && !s.maskLabels[i].empty()
            ? s.maskLabels[i]
            : "--mask " + Quoted(text.size() > 60 ? text.substr(0, 57) + "..." : text);
    masks.push_back({text, std::move(label)});
  }
  return masks;
}

std::vector<std::string> AddRunMasks(render_host::EffectInstance& instance,
                                     std::vector<RunMask> masks, double fps,
                                     std::vector<std::string>* labels) {
  std::vector<std::string> files;
  // Numbering goes on from the masks the instance holds: with two there, the first one added is 3.
  // It counts masks, not arguments, so a file holding three masks takes three numbers.
  int maskNumber = static_cast<int>(instance.masks().size()) + 1;
  for (RunMask& arg : masks) {
    std::vector<render_host::Mask> loaded;
    if (arg.mask) {
      loaded.push_back(std::move(*arg.mask));
    } else {
      if (!arg.text.empty() && arg.text[0] == '@') {
        const std::string file = arg.text.substr(1);
        std::error_code ec;
        // The check is skipped when readFrom is set, as the bytes then come from that path and not
        // from the name. The overload with an error code doesn't throw; a failed query returns
        // false and ends in the same Failure.
        if (arg.readFrom.empty() && !std::filesystem::exists(file, ec)) {
          throw Failure("mask file " + Quoted(file) + ": " + MissingFileReason(file));
        }
        // The name as given is recorded, even when the contents are read through readFrom.
        files.push_back(file);
      }
      try {
        loaded = arg.readFrom.empty() ? LoadMasks(arg.text, fps)
                                      : ReadMaskFile(arg.text.substr(1), fps, arg.readFrom);
      } catch (const ToolError&) {
        // Tool errors pass through with their own wording; the handler below puts the label in
        // front of other exceptions.
        throw;
      } catch (const std::exception& e) {
        throw UsageError(arg.label + ": " + e.what());
      }
      if (loaded.empty()) throw UsageError(arg.label + ": holds no mask");
    }
    for (render_host::Mask& mask : loaded) {
      if (labels) labels->push_back("mask " + std::to_string(maskNumber) + " (" + arg.label + ")");
      try {
        instance.AddMask(std::move(mask));
      } catch (const std::exception& e) {
        // A throw here leaves the masks added before it in the instance.
        throw UsageError(arg.label + ", mask " + std::to_string(maskNumber) + ": " + e.what());
      }
      ++maskNumber;
    }
  }
  return files;
}

EffectRun::EffectRun(std::unique_ptr<render_host::EffectInstance> instance, std::string effectName)
    : instance_(std::move(instance)), effectName_(std::move(effectName)) {}

EffectRun::~EffectRun() = default;

std::vector<RunWarning> EffectRun::Reset(const RenderSettings& settings) {
  return Reset(settings, MasksOf(settings));
}

std::vector<RunWarning> EffectRun::Reset(const RenderSettings& s, std::vector<RunMask> masks) {
  // A new instance holds its defaults already; sending them again would
  // only cost the time.
  if (!fresh_) {
    instance_->ResetValues();
    instance_->ClearMasks();
  }
  // Cleared before anything below can throw, so that a Reset after a failed one restores the
  // defaults and drops the masks that were already added.
  fresh_ = false;
  params_.reset();
  maskFiles_.clear();
  layerFiles_.clear();
  maskLabels_.clear();
  pathMasks_.clear();
  // Starts from the defaults, so that a path parameter no track touches is still measured by
  // BoundPaths.
  for (const render_host::ParamInfo& p : instance_->params()) {
    if (p.type == PF_Param_PATH) pathMasks_[p.index] = p.def.u.path.dephault;
  }
  fpsNum_ = s.fpsNum;
  fpsDen_ = s.fpsDen;

  // Masks first: path values refer to them by number.
  const bool anyMasks = !masks.empty();
  maskFiles_ = AddRunMasks(*instance_, std::move(masks), s.fps(), &maskLabels_);
  params_.emplace(*instance_, s.tracks);
  std::vector<std::string> clamped;
  // Runs after the masks are in the instance and before the first frame, and gathers the clamping
  // messages as plain text, which are turned into warnings below.
  layerFiles_ = params_->Check(*instance_, &clamped);
  std::vector<RunWarning> warnings;
  warnings.reserve(clamped.size());
  for (std::string& w : clamped)
    warnings.push_back({RunWarning::Kind::kValueClamped, std::move(w)});
  if (anyMasks) WarnOfUnusedMasks(*instance_, s, effectName_, warnings);
  WarnOfLayerPatternsWithoutFrames(s, layerFiles_, warnings);
  ApplyRenderOptions(*instance_, s);
  return warnings;
}

int EffectRun::AddMask(render_host::Mask mask, std::string label) {
  const int number = instance_->AddMask(std::move(mask));
  // Keeps the label of mask N at index N - 1. If the instance returns 3 while one label is held,
  // the list grows to two, with an empty second entry, and the new label lands at index 2.
  maskLabels_.resize(static_cast<size_t>(number - 1));
  maskLabels_.push_back(std::move(label));
  return number;
}

// The mask numbers in pathMasks_ stay, so the next Render still hands them to CheckPathLength.
void EffectRun::ClearMasks() {
  instance_->ClearMasks();
  maskLabels_.clear();
}

void EffectRun::SetLayerLookup(LayerLookup lookup) { lookup_ = std::move(lookup); }

std::shared_ptr<const render_host::World> EffectRun::LayerAt(const std::string& file, int64_t frame,
                                                             const LayerLookup& layers) const {
  // A lookup given for this call wins over the one stored in the run; an empty std::function
  // counts as none.
  const LayerLookup& lookup = layers ? layers : lookup_;
  if (!lookup) throw Failure("layer " + Quoted(file) + ": no layer files are read here");
  // The lookup gets the formatted name, so it never has to expand a frame pattern itself.
  return lookup(AtFrame(file, frame), frame);
}

void EffectRun::SetValue(const render_host::ParamInfo& param, const std::string& text,
                         std::vector<std::string>* warnings) {
  // Makes the next Reset put the defaults back, even if no frame was rendered in between.
  fresh_ = false;
  // Stays 0 until a first frame is rendered.
  const int64_t frame = lastFrame_;
  ApplyParamValue(
      *instance_, param, text, [&](const std::string& file) { return LayerAt(file, frame, {}); },
      warnings);
  if (param.type == PF_Param_PATH) {
    // Comes after the value was applied, so a refused one, which throws above, leaves the recorded
    // number alone. Text that isn't a mask number leaves it alone too.
    if (const std::optional<int> mask = ParseMaskNumberText(text)) pathMasks_[param.index] = *mask;
  }
}

void EffectRun::BoundPaths(int64_t frame) const {
  // Frame number divided by the rate: at 24/1, frame 48 is at 2 seconds; at 30000/1001, frame 30
  // is at 1.001 seconds. The cast keeps the division from being done in integers.
  const double seconds = static_cast<double>(frame) / (static_cast<double>(fpsNum_) / fpsDen_);
  for (const auto& [index, mask] : pathMasks_) {
    CheckPathLength(instance_->masks(), maskLabels_, mask, seconds, frame);
  }
}

PF_Err EffectRun::Render(int64_t frame, std::shared_ptr<const render_host::World> input,
                         render_host::World* output, const LayerLookup& layers) {
  fresh_ = false;
  // Set before the steps that can throw, so after a failed frame SetValue reads layer files at
  // that frame.
  lastFrame_ = frame;
  instance_->SetInput(std::move(input));
  instance_->SetTime(frame, fpsNum_, fpsDen_);
  // Empty until a Reset gets as far as building it; without it the frame renders with the values
  // the instance holds.
  if (params_) {
    // Also updates pathMasks_ with the mask numbers the tracks choose at this frame, which is why
    // the bound is checked after it and not before.
    params_->Apply(
        *instance_, frame, [&](const std::string& file) { return LayerAt(file, frame, layers); },
        &pathMasks_);
  }
  // Before the effect would build its table of points along a path.
  BoundPaths(frame);
  return instance_->Render(output);
}

std::string EffectRun::FailureText(int64_t frame, PF_Err err) const {
  return effectName_ + ": rendering frame " + std::to_string(frame) +
         " failed: the plug-in returned " + render_host::PluginErrorName(err);
}

std::vector<std::string> EffectRun::LayerFilesAt(int64_t frame) const {
  // Gives an empty list when no Reset has built the tracks yet.
  return params_ ? params_->LayerFilesAt(frame) : std::vector<std::string>();
}

}  // namespace core
