#include "python/src/script_effect.h"

#include <chrono>
#include <exception>

#include "core/mask_files.h"
#include "core/media_library.h"
#include "core/messages.h"
#include "core/path_bound.h"
#include "core/plugin_search.h"
#include "core/value_parse.h"
#include "render_host/host_error.h"

namespace python {
namespace {

render_host::Depth DepthOf(const ImageView& view) {
  return view.deep ? render_host::Depth::k16 : render_host::Depth::k8;
}

}  // namespace

core::RenderSettings RenderOptions(const std::string& quality, const std::string& resolution,
                                   const std::string& fps, const std::string& threads,
                                   int64_t frame) {
  core::RenderSettings options;
  try {
    core::SetSetting(options, "frames", std::to_string(frame), "frame");
    core::SetSetting(options, "quality", quality, "quality");
    core::SetSetting(options, "resolution", resolution, "resolution");
    core::SetSetting(options, "fps", fps, "fps");
    core::SetSetting(options, "threads", threads, "threads");
  } catch (...) {
    RethrowForScript();
  }
  return options;
}

ScriptEffect::ScriptEffect(const std::string& nameOrPath) {
  path_ = ForScript([&] { return core::ResolvePlugin(nameOrPath); });
  name_ = core::PluginDisplayName(path_);
  instance_ = OpenForScript(path_);
}

std::vector<std::string> ScriptEffect::Apply(const RenderRequest& request) {
  render_host::EffectInstance& fx = *instance_;
  const render_host::Depth depth = DepthOf(request.image);
  std::vector<std::string> warnings;
  try {
    fx.ResetValues();
    fx.ClearMasks();
    fx.SetTime(request.frame, request.options.fpsNum, request.options.fpsDen);
    core::ApplyRenderOptions(fx, request.options);
  } catch (...) {
    RethrowForScript();
  }
  const int threads = request.options.threads;

  // Masks first, in order: path values refer to them by number. Path data
  // and mask files are added as --mask adds them.
  std::vector<std::string> maskLabels;
  for (const RenderRequest::MaskArg& arg : request.masks) {
    try {
      if (arg.shape) {
        maskLabels.push_back(arg.label);
        try {
          fx.AddMask(render_host::Mask::Static(*arg.shape));
        } catch (const std::exception& e) {
          throw UsageProblem(arg.label + ", mask " + std::to_string(fx.masks().size() + 1) + ": " +
                             e.what());
        }
      } else {
        core::RenderSettings one = request.options;
        one.masks = {arg.text};
        core::AddMasks(fx, one, &maskLabels);
      }
    } catch (...) {
      RethrowForScript();
    }
  }

  // Layer files are read at the render's depth, with the frame number put
  // into a pattern as the command line does.
  core::LayerLoader loader = [&](const std::string& file) {
    return std::make_shared<const render_host::World>(
        core::Media().ReadImage(core::AtFrame(file, request.frame), depth, "layer"));
  };
  const double fps = request.options.fps();
  for (const RenderRequest::Value& value : request.values) {
    const render_host::ParamInfo& param = ForScript([&]() -> const render_host::ParamInfo& {
      const render_host::ParamInfo& found = core::FindParam(fx, value.name);
      core::ApplyParamValue(fx, found, value.text, loader, &warnings);
      return found;
    });
    // A mask longer than the path bound is refused before the effect would
    // walk it, as the command line refuses it.
    if (param.type != PF_Param_PATH) continue;
    if (const std::optional<int> mask = core::ParseMaskNumberText(value.text)) {
      try {
        core::CheckPathLength(fx.masks(), maskLabels, *mask,
                              static_cast<double>(request.frame) / fps, request.frame);
      } catch (const core::ToolError& e) {
        throw UsageProblem(e.what());
      }
    }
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
  fx.SetInput(input_);
  return warnings;
}

PF_Err ScriptEffect::Render() {
  instance_->ClearCancel();
  try {
    const auto start = std::chrono::steady_clock::now();
    const PF_Err err = instance_->Render(&output_);
    renderSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return err;
  } catch (...) {
    RethrowForScript(name_ + ": ");
  }
}

}  // namespace python
