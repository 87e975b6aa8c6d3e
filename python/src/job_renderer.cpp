#include "python/src/job_renderer.h"

#include <OpenImageIO/imageio.h>

#include "cli/commands.h"
#include "core/messages.h"
#include "core/plugin_search.h"
#include "media/atomic_output.h"
#include "media/image_file.h"
#include "pipeline/image_sequence.h"
#include "python/src/script_errors.h"

namespace python {

JobRenderer::JobRenderer(const std::string& job, const std::string& output,
                         const std::string& input, const std::string& frames, int threads) {
  ForScript([&] {
    settings_ = core::SettingsFromJobFile(job);
    if (!output.empty()) core::SetSetting(settings_, "output", output, "-o");
    if (!input.empty()) core::SetSetting(settings_, "input", input, "-i");
    if (!frames.empty()) core::SetSetting(settings_, "frames", frames, "--frames");
    core::SetSetting(settings_, "threads", std::to_string(threads), "threads");
    core::RequireFiles(settings_);
    frames_ = core::FrameList(settings_);
    const std::optional<std::string> format = media::OutputFormatFor(settings_.output);
    if (!format) {
      throw core::UsageError("output " + core::Quoted(settings_.output) +
                             ": unknown image format; use one of " + media::OutputExtensions());
    }
    if (settings_.compression) {
      encoding_ = media::ParseCompression(*format, *settings_.compression, "compression");
    }
    media::CheckOutputFolder(core::AtFrame(settings_.output, frames_.front()));
  });
  name_ = ForScript([&] { return core::PluginDisplayName(core::ResolvePlugin(settings_.plugin)); });
  instance_ = OpenForScript(settings_.plugin);
  ForScript([&] {
    std::vector<std::string> maskLabels;
    maskFiles_ = core::AddMasks(*instance_, settings_, &maskLabels);
    params_ = std::make_unique<core::FrameParams>(*instance_, settings_.tracks);
    layerFiles_ = params_->Check(*instance_);  // every value once, before any frame
    params_->BoundPaths(std::move(maskLabels), settings_.fps());
    depth_ =
        settings_.depth
            ? *settings_.depth
            : (media::ReadImageHeader(core::AtFrame(settings_.input, frames_.front()), "input").deep
                   ? render_host::Depth::k16
                   : render_host::Depth::k8);
    core::ApplyRenderOptions(*instance_, settings_);
  });
  if (threads > 0) {
    // A worker's file encoders and decoders keep to its share of the cores
    // too, as fxhost render's follow --threads.
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
  }
  layers_ = std::make_unique<pipeline::LayerCache>(depth_);
}

JobRenderer::~JobRenderer() = default;

std::vector<std::string> JobRenderer::outputs() const {
  std::vector<std::string> files;
  for (int64_t f : frames_) files.push_back(core::AtFrame(settings_.output, f));
  return files;
}

std::vector<std::string> JobRenderer::inputs() const {
  std::vector<std::string> files = maskFiles_;
  files.push_back(settings_.jobFile);
  for (int64_t f : frames_) {
    files.push_back(core::AtFrame(settings_.input, f));
    for (const std::string& layer : layerFiles_) files.push_back(core::AtFrame(layer, f));
  }
  return files;
}

void JobRenderer::Cancel() noexcept { instance_->Cancel(); }

void JobRenderer::Render(int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t index = calls_++;
  ForScript([&] {
    pipeline::ImageFileSource source(settings_.input, depth_, "input");
    instance_->SetInput(source.Read(frame));
    instance_->SetTime(frame, settings_.fpsNum, settings_.fpsDen);
    core::LayerLoader loader = [&](const std::string& file) {
      return layers_->Get(core::AtFrame(file, frame), frame, index).Get();
    };
    params_->Apply(*instance_, frame, loader);
    layers_->Forget(index);  // what this frame did not use
  });
  instance_->ClearCancel();
  render_host::World output;
  const PF_Err err = ForScript([&] { return instance_->Render(&output); });
  if (err != PF_Err_NONE) throw RenderFailure(RenderFailureMessage(name_, err, frame), err);
  ForScript([&] {
    pipeline::ImageFileSink sink(settings_.output, encoding_);
    sink.Write(frame, output)->Commit();
  });
}

}  // namespace python
