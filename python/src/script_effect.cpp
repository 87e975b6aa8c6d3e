#include "python/src/script_effect.h"

#include <chrono>
#include <exception>

#include "fxhost/commands.h"
#include "fxhost/core/frames.h"
#include "fxhost/core/mask_files.h"
#include "fxhost/core/parse_error.h"
#include "fxhost/core/value_parse.h"
#include "fxhost/image_file.h"
#include "fxhost/messages.h"
#include "fxhost/plugin_search.h"
#include "render_host/host_error.h"

namespace fxpy {
namespace {

// The tool's and the host's errors as the script sees them: what the user
// asked for, a file, or the module.
[[noreturn]] void Rethrow(const std::string& prefix) {
  try {
    throw;
  } catch (const fxhost::ToolError& e) {
    if (e.exitCode() == fxhost::kExitUsage) throw UsageProblem(prefix + e.what());
    throw RenderFailure(prefix + e.what(), std::nullopt);
  } catch (const fxcli::ParseError& e) {
    throw UsageProblem(prefix + e.what());
  } catch (const fx::HostError& e) {
    switch (e.errc()) {
      case fx::HostErrc::kUnknownParameter:
      case fx::HostErrc::kWrongParameterType:
      case fx::HostErrc::kBadValue:
      case fx::HostErrc::kBadMask:
      case fx::HostErrc::kBadWorld:
        throw UsageProblem(prefix + e.what());
      default:
        throw RenderFailure(prefix + e.what(), std::nullopt);
    }
  }
}

fx::Depth DepthOf(const ImageView& view) { return view.deep ? fx::Depth::k16 : fx::Depth::k8; }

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
    Rethrow("");
  }
  return options;
}

ScriptEffect::ScriptEffect(const std::string& nameOrPath) {
  try {
    path_ = fxhost::ResolvePlugin(nameOrPath);
    name_ = fxhost::PluginDisplayName(path_);
    instance_ = fxhost::OpenPlugin(path_);
  } catch (const UsageProblem&) {
    throw;
  } catch (...) {
    Rethrow("");
  }
}

std::vector<std::string> ScriptEffect::Apply(const RenderRequest& request) {
  fx::EffectInstance& fx = *instance_;
  const fx::Depth depth = DepthOf(request.image);
  std::vector<std::string> warnings;
  try {
    fx.ResetValues();
    fx.ClearMasks();
    fx.SetTime(request.frame, request.options.fpsNum, request.options.fpsDen);
    fxhost::ApplyRenderOptions(fx, request.options);
  } catch (...) {
    Rethrow("");
  }
  const int threads = request.options.threads;

  // Masks first, in order: path values refer to them by number. Path data
  // and mask files are added as --mask adds them.
  for (const RenderRequest::MaskArg& arg : request.masks) {
    try {
      if (arg.shape) {
        try {
          fx.AddMask(fx::Mask::Static(*arg.shape));
        } catch (const std::exception& e) {
          throw UsageProblem(arg.label + ", mask " + std::to_string(fx.masks().size() + 1) + ": " +
                             e.what());
        }
      } else {
        fxhost::RenderSettings one = request.options;
        one.masks = {arg.text};
        fxhost::AddMasks(fx, one);
      }
    } catch (const UsageProblem&) {
      throw;
    } catch (const fxhost::ToolError& e) {
      if (e.exitCode() == fxhost::kExitUsage) throw UsageProblem(e.what());
      throw FileProblem(e.what());  // a mask file that is not there
    } catch (...) {
      Rethrow("");
    }
  }

  // Layer files are read at the render's depth, with the frame number put
  // into a pattern as the command line does.
  fxcli::LayerLoader loader = [&](const std::string& file) {
    try {
      const std::string path =
          fxcli::HasFramePattern(file) ? fxcli::FormatFramePath(file, request.frame) : file;
      return std::make_shared<const fx::World>(fxhost::ReadImage(path, depth, "layer"));
    } catch (const fxhost::ToolError& e) {
      if (e.exitCode() == fxhost::kExitUsage) throw;
      throw FileProblem(e.what());
    }
  };
  for (const RenderRequest::Value& value : request.values) {
    try {
      const fx::ParamInfo& param = fxcli::FindParam(fx, value.name);
      fxcli::ApplyParamValue(fx, param, value.text, loader, &warnings);
    } catch (const FileProblem&) {
      throw;
    } catch (...) {
      Rethrow("");
    }
  }
  for (const RenderRequest::Layer& layer : request.layers) {
    try {
      const fx::ParamInfo& param = fxcli::FindParam(fx, layer.name);
      if (param.type != PF_Param_LAYER) {
        throw fx::HostError(fx::HostErrc::kWrongParameterType,
                            "parameter " + fxhost::Quoted(param.name) + " is a " +
                                fx::ParamTypeName(param.type) + ", not a layer: it takes no image");
      }
      // ResetValues let go of the last render's layers, so a kept world
      // that no one else holds may be filled again.
      std::shared_ptr<fx::World>& world = layers_[param.name];
      if (!world || world.use_count() > 1 || world->width() != layer.image.width ||
          world->height() != layer.image.height || world->depth() != depth) {
        world = std::make_shared<fx::World>(layer.image.width, layer.image.height, depth);
      }
      ViewToWorld(layer.image, *world, threads);
      fx.SetLayer(param.name, world);
    } catch (...) {
      Rethrow("");
    }
  }

  const ImageView& image = request.image;
  try {
    if (!input_ || input_->width() != image.width || input_->height() != image.height ||
        input_->depth() != depth) {
      input_ = std::make_shared<fx::World>(image.width, image.height, depth);
    }
  } catch (...) {
    Rethrow("image: ");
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
    Rethrow(name_ + ": ");
  }
}

std::string ScriptEffect::FailureMessage(PF_Err err, int64_t frame) const {
  if (err == PF_Interrupt_CANCEL) {
    return name_ + ": rendering frame " + std::to_string(frame) + " was cancelled";
  }
  return name_ + ": rendering frame " + std::to_string(frame) + " failed: the plug-in returned " +
         fx::PluginErrorName(err);
}

}  // namespace fxpy
