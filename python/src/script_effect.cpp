#include "python/src/script_effect.h"

#include <chrono>
#include <exception>

#include "fxhost/commands.h"
#include "fxhost/core/mask_files.h"
#include "fxhost/core/value_parse.h"
#include "fxhost/image_file.h"
#include "fxhost/messages.h"
#include "fxhost/path_bound.h"
#include "fxhost/plugin_search.h"
#include "render_host/host_error.h"

namespace fxpy {
namespace {

render_host::Depth DepthOf(const ImageView& view) {
  return view.deep ? render_host::Depth::k16 : render_host::Depth::k8;
}

}  // namespace

fxhost::RenderSettings RenderOptions(const std::string& quality, const std::string& resolution,
                                     const std::string& fps, const std::string& threads) {
  fxhost::RenderSettings options;
  try {
    fxhost::SetSetting(options, "quality", quality, "quality");
    fxhost::SetSetting(options, "resolution", resolution, "resolution");
    fxhost::SetSetting(options, "fps", fps, "fps");
    fxhost::SetSetting(options, "threads", threads, "threads");
  } catch (...) {
    RethrowForScript();
  }
  return options;
}

ScriptEffect::ScriptEffect(const std::string& nameOrPath) {
  path_ = ForScript([&] { return fxhost::ResolvePlugin(nameOrPath); });
  name_ = fxhost::PluginDisplayName(path_);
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
    fxhost::ApplyRenderOptions(fx, request.options);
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
        fxhost::RenderSettings one = request.options;
        one.masks = {arg.text};
        fxhost::AddMasks(fx, one, &maskLabels);
      }
    } catch (...) {
      RethrowForScript();
    }
  }

  // Layer files are read at the render's depth, with the frame number put
  // into a pattern as the command line does.
  fxhost::core::LayerLoader loader = [&](const std::string& file) {
    return std::make_shared<const render_host::World>(
        fxhost::ReadImage(fxhost::AtFrame(file, request.frame), depth, "layer"));
  };
  const double fps = request.options.fps();
  for (const RenderRequest::Value& value : request.values) {
    const render_host::ParamInfo& param = ForScript([&]() -> const render_host::ParamInfo& {
      const render_host::ParamInfo& found = fxhost::core::FindParam(fx, value.name);
      fxhost::core::ApplyParamValue(fx, found, value.text, loader, &warnings);
      return found;
    });
    // A mask longer than the path bound is refused before the effect would
    // walk it, as the command line refuses it.
    if (param.type != PF_Param_PATH) continue;
    if (const std::optional<int> mask = fxhost::core::ParseMaskNumberText(value.text)) {
      try {
        fxhost::CheckPathLength(fx.masks(), maskLabels, *mask,
                                static_cast<double>(request.frame) / fps, request.frame);
      } catch (const fxhost::ToolError& e) {
        throw UsageProblem(e.what());
      }
    }
  }
  for (const RenderRequest::Layer& layer : request.layers) {
    try {
      const render_host::ParamInfo& param = fxhost::core::FindParam(fx, layer.name);
      if (param.type != PF_Param_LAYER) {
        throw render_host::HostError(render_host::HostErrc::kWrongParameterType,
                                     "parameter " + fxhost::Quoted(param.name) + " is a " +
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

}  // namespace fxpy
