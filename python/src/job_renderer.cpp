/*
 * Turns a job file into a prepared effect instance, then renders single frames on demand. The
 * constructor settles settings, frame list, encoding and depth, and checks parameters before any
 * frame is rendered. Each render reads the input, applies that frame's parameters and layers, runs
 * the effect and commits the image. The instance, parameters and layer cache persist between
 * calls, under a mutex that lets one render run at a time.
 */
#include "python/src/job_renderer.h"

#include <OpenImageIO/imageio.h>

#include "fxhost/atomic_output.h"
#include "fxhost/commands.h"
#include "fxhost/image_file.h"
#include "fxhost/image_sequence.h"
#include "fxhost/messages.h"
#include "fxhost/plugin_search.h"
#include "python/src/script_errors.h"

namespace fxpy {

JobRenderer::JobRenderer(const std::string& job, const std::string& output,
                         const std::string& input, const std::string& frames, int threads) {
  // Order matters: non-empty arguments replace the job's values before the files are required and
  // the frames listed. `threads` replaces the job's value even when it is 0.
  ForScript([&] {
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
    // Compression is parsed against the output format, so the format must be known first.
    if (settings_.compression) {
      encoding_ = fxhost::ParseCompression(*format, *settings_.compression, "compression");
    }
    fxhost::CheckOutputFolder(fxhost::AtFrame(settings_.output, frames_.front()));
  });
  name_ =
      ForScript([&] { return fxhost::PluginDisplayName(fxhost::ResolvePlugin(settings_.plugin)); });
  instance_ = OpenForScript(settings_.plugin);
  ForScript([&] {
    std::vector<std::string> maskLabels;
    maskFiles_ = fxhost::AddMasks(*instance_, settings_, &maskLabels);
    params_ = std::make_unique<fxhost::FrameParams>(*instance_, settings_.tracks);
    layerFiles_ = params_->Check(*instance_);  // every value once, before any frame
    params_->BoundPaths(std::move(maskLabels), settings_.fps());
    // An explicit depth wins; otherwise the first frame's input header decides. The result then
    // serves every frame's input and the layer cache.
    depth_ =
        settings_.depth
            ? *settings_.depth
            : (fxhost::ReadImageHeader(fxhost::AtFrame(settings_.input, frames_.front()), "input")
                       .deep
                   ? render_host::Depth::k16
                   : render_host::Depth::k8);
    fxhost::ApplyRenderOptions(*instance_, settings_);
  });
  // These attributes are global to the process, so they reach beyond this object; 0 leaves them
  // alone.
  if (threads > 0) {
    // A worker's file encoders and decoders keep to its share of the cores
    // too, as fxhost render's follow --threads.
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
  }
  layers_ = std::make_unique<fxhost::LayerCache>(depth_);
}

JobRenderer::~JobRenderer() = default;

std::vector<std::string> JobRenderer::outputs() const {
  std::vector<std::string> files;
  for (int64_t f : frames_) files.push_back(fxhost::AtFrame(settings_.output, f));
  return files;
}

// For 2 frames and 3 layer patterns, this gives the mask files, the job file and 2 * (1 + 3) = 8
// frame entries.
std::vector<std::string> JobRenderer::inputs() const {
  std::vector<std::string> files = maskFiles_;
  files.push_back(settings_.jobFile);
  for (int64_t f : frames_) {
    files.push_back(fxhost::AtFrame(settings_.input, f));
    for (const std::string& layer : layerFiles_) files.push_back(fxhost::AtFrame(layer, f));
  }
  return files;
}

// Takes no lock: Render holds mutex_ to its end, so waiting for it here would outlast the render
// to be stopped.
void JobRenderer::Cancel() noexcept { instance_->Cancel(); }

void JobRenderer::Render(int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts calls, not frames: rendering frame 10 and then frame 5 uses indexes 0 and 1. A call
  // that fails later has still used up its index.
  const size_t index = calls_++;
  ForScript([&] {
    fxhost::ImageFileSource source(settings_.input, depth_, "input");
    instance_->SetInput(source.Read(frame));
    instance_->SetTime(frame, settings_.fpsNum, settings_.fpsDen);
    fxhost::core::LayerLoader loader = [&](const std::string& file) {
      return layers_->Get(fxhost::AtFrame(file, frame), frame, index).Get();
    };
    params_->Apply(*instance_, frame, loader);
    // Must follow Apply, whose loader is what fetches layers under this index.
    layers_->Forget(index);  // what this frame did not use
  });
  instance_->ClearCancel();
  render_host::World output;
  const PF_Err err = ForScript([&] { return instance_->Render(&output); });
  // Thrown before the sink exists, so a failed or cancelled render writes no image.
  if (err != PF_Err_NONE) throw RenderFailure(RenderFailureMessage(name_, err, frame), err);
  ForScript([&] {
    fxhost::ImageFileSink sink(settings_.output, encoding_);
    sink.Write(frame, output)->Commit();
  });
}

}  // namespace fxpy
