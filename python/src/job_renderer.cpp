#include "python/src/job_renderer.h"

#include "fxhost/atomic_output.h"
#include "fxhost/core/parse_error.h"
#include "fxhost/image_file.h"
#include "fxhost/image_sequence.h"
#include "fxhost/messages.h"
#include "fxhost/plugin_search.h"
#include "python/src/script_effect.h"
#include "render_host/host_error.h"

namespace fxpy {
namespace {

// The tool's errors by kind: what was asked for, a file, the plug-in.
template <class F>
auto Translated(F body) -> decltype(body()) {
  try {
    return body();
  } catch (const fxhost::ToolError& e) {
    if (e.exitCode() == fxhost::kExitUsage) throw UsageProblem(e.what());
    throw FileProblem(e.what());
  } catch (const fxcli::ParseError& e) {
    throw UsageProblem(e.what());
  } catch (const fx::HostError& e) {
    if (e.errc() == fx::HostErrc::kPluginError) throw RenderFailure(e.what(), std::nullopt);
    throw UsageProblem(e.what());
  }
}

}  // namespace

JobRenderer::JobRenderer(const std::string& job, const std::string& output,
                         const std::string& input, const std::string& frames, int threads) {
  Translated([&] {
    settings_ = fxhost::SettingsFromJobFile(job);
    if (!output.empty()) fxhost::SetSetting(settings_, "output", output, "-o");
    if (!input.empty()) fxhost::SetSetting(settings_, "input", input, "-i");
    if (!frames.empty()) fxhost::SetSetting(settings_, "frames", frames, "--frames");
    fxhost::SetSetting(settings_, "threads", std::to_string(threads), "threads");
    fxhost::RequireFiles(settings_);
    frames_ = fxhost::FrameList(settings_);
    const std::optional<std::string> format = fxhost::OutputFormatFor(settings_.output);
    if (!format) {
      throw fxhost::UsageError("output " + fxhost::Quoted(settings_.output) +
                               ": unknown image format; use one of " + fxhost::OutputExtensions());
    }
    if (settings_.compression) {
      encoding_ = fxhost::ParseCompression(*format, *settings_.compression, "compression");
    }
    fxhost::CheckOutputFolder(fxhost::AtFrame(settings_.output, frames_.front()));
  });
  try {
    name_ = fxhost::PluginDisplayName(fxhost::ResolvePlugin(settings_.plugin));
    instance_ = fxhost::OpenPlugin(settings_.plugin);
  } catch (const fxhost::ToolError& e) {
    if (e.exitCode() == fxhost::kExitUsage) throw UsageProblem(e.what());
    throw RenderFailure(e.what(), std::nullopt);
  }
  Translated([&] {
    fxhost::AddMasks(*instance_, settings_);
    params_ = std::make_unique<fxhost::FrameParams>(*instance_, settings_.tracks);
    params_->Check(*instance_);  // every value once, before any frame
    depth_ =
        settings_.depth
            ? *settings_.depth
            : (fxhost::ReadImageHeader(fxhost::AtFrame(settings_.input, frames_.front()), "input")
                       .deep
                   ? fx::Depth::k16
                   : fx::Depth::k8);
    fxhost::ApplyRenderOptions(*instance_, settings_);
  });
  layers_ = std::make_unique<fxhost::LayerCache>(depth_);
}

JobRenderer::~JobRenderer() = default;

std::vector<std::string> JobRenderer::outputs() const {
  std::vector<std::string> files;
  for (int64_t f : frames_) files.push_back(fxhost::AtFrame(settings_.output, f));
  return files;
}

void JobRenderer::Cancel() noexcept { instance_->Cancel(); }

void JobRenderer::Render(int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t index = calls_++;
  Translated([&] {
    fxhost::ImageFileSource source(settings_.input, depth_, "input");
    instance_->SetInput(source.Read(frame));
    instance_->SetTime(frame, settings_.fpsNum, settings_.fpsDen);
    fxcli::LayerLoader loader = [&](const std::string& file) {
      return layers_->Get(fxhost::AtFrame(file, frame), index).Get();
    };
    params_->Apply(*instance_, frame, loader);
    layers_->Forget(index);  // what this frame did not use
  });
  instance_->ClearCancel();
  fx::World output;
  const PF_Err err = Translated([&] { return instance_->Render(&output); });
  if (err == PF_Interrupt_CANCEL) {
    throw RenderFailure(name_ + ": rendering frame " + std::to_string(frame) + " was cancelled",
                        err);
  }
  if (err != PF_Err_NONE) {
    throw RenderFailure(name_ + ": rendering frame " + std::to_string(frame) +
                            " failed: the plug-in returned " + fx::PluginErrorName(err),
                        err);
  }
  Translated([&] {
    fxhost::ImageFileSink sink(settings_.output, encoding_);
    sink.Write(frame, output)->Commit();
  });
}

}  // namespace fxpy
