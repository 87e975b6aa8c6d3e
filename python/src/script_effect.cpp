#include "python/src/script_effect.h"

#include <chrono>
#include <exception>

#include "core/mask_files.h"
#include "core/media_library.h"
#include "core/messages.h"
#include "core/plugin_search.h"
#include "core/settings_table.h"
#include "core/value_parse.h"
#include "render_host/host_error.h"

namespace python {
namespace {

render_host::Depth DepthOf(const ImageView& view) { return view.depth; }

}  // namespace

std::vector<std::pair<std::string, std::string>> ScriptSettings() {
  std::vector<std::pair<std::string, std::string>> names;
  for (const core::Setting& row : core::SettingsTable()) {
    if (row.fronts & core::kPythonFront) names.emplace_back(row.name, row.help);
  }
  return names;
}

core::RenderSettings RenderOptions(const std::vector<std::pair<std::string, std::string>>& given,
                                   int64_t frame) {
  core::RenderSettings options;
  try {
    core::SetSetting(options, "frames", std::to_string(frame), "frame");
    for (const auto& [name, text] : given) {
      const core::Setting* row = core::FindSetting(name);
      if (row == nullptr || !(row->fronts & core::kPythonFront)) {
        throw UsageProblem("no such setting " + core::Quoted(name));
      }
      core::SetSetting(options, name, text, name);
    }
  } catch (...) {
    RethrowForScript();
  }
  return options;
}

ScriptEffect::ScriptEffect(const std::string& nameOrPath) {
  path_ = ForScript([&] { return core::ResolvePlugin(nameOrPath); });
  name_ = core::PluginDisplayName(path_);
  run_ = std::make_unique<core::EffectRun>(OpenForScript(path_), name_);
}

namespace {

// The command line's warnings as a script reads them: a value is chosen with
// params=, not --set.
std::string ForPython(const core::RunWarning& warning, const render_host::EffectInstance& fx) {
  if (warning.kind != core::RunWarning::Kind::kMasksUnused) return warning.text;
  for (const render_host::ParamInfo& p : fx.params()) {
    if (p.type == PF_Param_PATH) {
      return "the masks change nothing: no path parameter uses them; choose one with "
             "params={" +
             core::Quoted(p.name) + ": 1}";
    }
  }
  return warning.text;
}

}  // namespace

std::vector<std::string> ScriptEffect::Apply(const RenderRequest& request) {
  // Values are the run's tracks, one key each, named in messages by their
  // keyword ("params: parameter 'Angle': ...").
  core::RenderSettings settings = request.options;
  for (const RenderRequest::Value& value : request.values) {
    core::SetParam(settings, value.name, value.text, "params");
  }
  std::vector<core::RunMask> masks;
  for (const RenderRequest::MaskArg& arg : request.masks) {
    masks.push_back(
        {arg.text, arg.label,
         arg.shape ? std::optional(render_host::Mask::Static(*arg.shape)) : std::nullopt});
  }
  render_host::EffectInstance& fx = run_->instance();
  frame_ = request.options.frames ? request.options.frames->first : 0;
  const render_host::Depth depth = depth_ = DepthOf(request.image);
  const int threads = request.options.threads;
  std::vector<std::string> warnings;
  try {
    for (const core::RunWarning& w : run_->Reset(settings, std::move(masks))) {
      warnings.push_back(ForPython(w, fx));
    }
  } catch (...) {
    RethrowForScript();
  }
  for (const RenderRequest::Layer& layer : request.layers) {
    try {
      const render_host::ParamInfo& param = core::FindParam(fx, layer.name);
      if (param.type != PF_Param_LAYER) {
        throw render_host::HostError(render_host::HostErrc::kWrongParameterType,
                                     "parameter " + core::Quoted(param.name) + " is a " +
                                         render_host::ParamTypeName(param.type) +
                                         ", not a layer: it takes no image");
      }
      // ResetValues let go of the last render's layers, so a kept world
      // that no one else holds may be filled again.
      std::shared_ptr<render_host::World>& world = layers_[param.name];
      if (!world || world.use_count() > 1 || world->width() != layer.image.width ||
          world->height() != layer.image.height || world->depth() != depth) {
        world = std::make_shared<render_host::World>(layer.image.width, layer.image.height, depth);
      }
      ViewToWorld(layer.image, *world, threads);
      fx.SetLayer(param.name, world);
    } catch (...) {
      RethrowForScript();
    }
  }

  const ImageView& image = request.image;
  try {
    if (!input_ || input_->width() != image.width || input_->height() != image.height ||
        input_->depth() != depth) {
      input_ = std::make_shared<render_host::World>(image.width, image.height, depth);
    }
  } catch (...) {
    RethrowForScript("image: ");
  }
  // The world is kept for the next render of the same size: the instance
  // reads it only while rendering, and renders take the mutex.
  ViewToWorld(image, *input_, threads);
  return warnings;
}

PF_Err ScriptEffect::Render() {
  run_->instance().ClearCancel();
  // Layer files are read at the render's depth and frame, as the command
  // line reads them; files are read at 16 bits for a float render, which the
  // host converts.
  const render_host::Depth depth =
      depth_ == render_host::Depth::kFloat ? render_host::Depth::k16 : depth_;
  core::EffectRun::LayerLookup layers = [depth](const std::string& path, int64_t) {
    return std::make_shared<const render_host::World>(
        core::Media().ReadImage(path, depth, "layer"));
  };
  try {
    const auto start = std::chrono::steady_clock::now();
    const PF_Err err = run_->Render(frame_, input_, &output_, layers);
    renderSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return err;
  } catch (const core::ToolError&) {
    RethrowForScript();  // a layer file's own message
  } catch (...) {
    RethrowForScript(name_ + ": ");
  }
}

}  // namespace python
