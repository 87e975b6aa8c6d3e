#include "python/src/job_renderer.h"

#include "core/file_names.h"
#include "core/messages.h"
#include "core/plugin_search.h"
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
    if (core::IsMovieFile(settings_.output)) {
      throw core::UsageError("output " + core::Quoted(settings_.output) +
                             ": the farm writes one image file per frame, not a movie; give a " +
                             "pattern such as frame_%04d.png, or render the movie with " +
                             "fxhost render --job");
    }
    // A movie input is a sequence: every frame of it unless --frames picks,
    // as render takes it.
    if (core::IsMovieFile(settings_.input) && !settings_.frames) {
      const int64_t count = core::Media().MovieFrameCount(settings_.input, "input");
      if (count == 0) {
        throw core::Failure("input " + core::Quoted(settings_.input) +
                            ": the movie holds no frames");
      }
      settings_.frames = core::FrameRange{1, count};
    }
    frames_ = core::FrameList(settings_);
  });
  name_ = ForScript([&] { return core::PluginDisplayName(core::ResolvePlugin(settings_.plugin)); });
  instance_ = OpenForScript(settings_.plugin);
  ForScript([&] {
    std::vector<std::string> maskLabels;
    maskFiles_ = core::AddMasks(*instance_, settings_, &maskLabels);
    params_ = std::make_unique<core::FrameParams>(*instance_, settings_.tracks);
    layerFiles_ = params_->Check(*instance_);  // every value once, before any frame
    params_->BoundPaths(std::move(maskLabels), settings_.fps());
    core::FrameFilesRequest request;
    request.input = settings_.input;
    request.output = settings_.output;
    request.compression = settings_.compression;
    request.depth = settings_.depth;
    request.firstFrame = frames_.front();
    request.threads = threads;
    files_ = core::Media().OpenFrameFiles(request);
    core::ApplyRenderOptions(*instance_, settings_);
  });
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
    instance_->SetInput(files_->ReadInput(frame));
    instance_->SetTime(frame, settings_.fpsNum, settings_.fpsDen);
    core::LayerLoader loader = [&](const std::string& file) {
      return files_->ReadLayer(file, frame, index);
    };
    params_->Apply(*instance_, frame, loader);
    files_->Forget(index);  // what this frame did not use
  });
  instance_->ClearCancel();
  render_host::World output;
  const PF_Err err = ForScript([&] { return instance_->Render(&output); });
  if (err != PF_Err_NONE) throw RenderFailure(RenderFailureMessage(name_, err, frame), err);
  ForScript([&] { files_->WriteOutput(frame, output); });
}

}  // namespace python
