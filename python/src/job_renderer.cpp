/*
 * Sets up one job, then renders its frames singly, on request. The constructor lays its arguments
 * over the job file's settings, fixes the frame list, opens the plug-in, resets the effect and
 * opens the frame files, in that order because later steps use earlier results. Render takes one
 * frame from input through the effect to the output file, holding a mutex since calls share run_,
 * files_ and the call counter, while Cancel works without it.
 */
#include "python/src/job_renderer.h"

#include "core/file_id.h"
#include "core/file_names.h"
#include "core/messages.h"
#include "core/plugin_search.h"
#include "python/src/script_errors.h"

namespace python {

namespace {

// Files told apart by device and inode, as render tells them: links, hard
// links and bind mounts of an input are that input.
void CheckOutputsAreNotInputs(const std::vector<std::string>& outputs,
                              const std::vector<std::string>& inputs) {
  // Each output is tested against the inputs of all frames, so writing frame 1 over a file that
  // frame 9 reads is refused too.
  const core::FilesRead read(inputs);
  for (const std::string& out : outputs) {
    read.RefuseAsOutput(out);
  }
}

}  // namespace

JobRenderer::JobRenderer(const std::string& job, const std::string& output,
                         const std::string& input, const std::string& frames, int threads,
                         bool allowJobModules) {
  ForScript([&] {
    // A module file would run its code in every worker: only when asked for,
    // as render --allow-job-modules allows it.
    settings_ = core::SettingsFromJobFile(
        job, allowJobModules ? core::JobModules::kAllowed : core::JobModules::kRefused);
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
      // Frames count from 1, so a 48-frame movie gives 1 to 48. This has to be set before
      // FrameList reads the settings.
      settings_.frames = core::FrameRange{1, count};
    }
    frames_ = core::FrameList(settings_);
  });
  const std::string name =
      ForScript([&] { return core::PluginDisplayName(core::ResolvePlugin(settings_.plugin)); });
  run_ = std::make_unique<core::EffectRun>(OpenForScript(settings_.plugin), name);
  ForScript([&] {
    // Every value once, before any frame.
    for (const core::RunWarning& w : run_->Reset(settings_)) warnings_.push_back(w.text);
    // inputs() asks run_ for mask and layer files, so run_ must exist by now; the check comes
    // before OpenFrameFiles.
    CheckOutputsAreNotInputs(outputs(), inputs());
    core::FrameFilesRequest request;
    request.input = settings_.input;
    request.output = settings_.output;
    request.compression = settings_.compression;
    request.depth = settings_.depth;
    request.firstFrame = frames_.front();
    request.threads = threads;
    files_ = core::Media().OpenFrameFiles(request);
  });
}

JobRenderer::~JobRenderer() = default;

std::vector<std::string> JobRenderer::outputs() const {
  std::vector<std::string> files;
  for (int64_t f : frames_) files.push_back(core::AtFrame(settings_.output, f));
  return files;
}

std::vector<std::string> JobRenderer::inputs() const {
  std::vector<std::string> files = run_->maskFiles();
  // The job file counts as an input, so no output may replace it.
  files.push_back(settings_.jobFile);
  for (int64_t f : frames_) {
    files.push_back(core::AtFrame(settings_.input, f));
    for (const std::string& layer : run_->layerFiles()) files.push_back(core::AtFrame(layer, f));
  }
  return files;
}

// Takes no lock: Render holds mutex_ for the whole frame, and waiting for it would delay the
// cancel until the frame was over.
void JobRenderer::Cancel() noexcept { run_->instance().Cancel(); }

void JobRenderer::Render(int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers calls, not frames, so a frame rendered twice gets two indexes; it ties this call's
  // ReadLayer requests to the Forget below.
  const size_t index = calls_++;
  core::EffectRun::LayerLookup layers = [&](const std::string& path, int64_t at) {
    return files_->ReadLayer(path, at, index);
  };
  std::shared_ptr<const render_host::World> input =
      ForScript([&] { return files_->ReadInput(frame); });
  run_->instance().ClearCancel();
  render_host::World output;
  const PF_Err err = ForScript([&] { return run_->Render(frame, input, &output, layers); });
  // Comes before the error test, so it also runs for a frame whose render returned an error; the
  // throw below then skips WriteOutput.
  files_->Forget(index);  // what this frame did not use
  if (err != PF_Err_NONE) {
    throw RenderFailure(RenderFailureMessage(run_->effectName(), err, frame), err);
  }
  ForScript([&] { files_->WriteOutput(frame, output); });
}

}  // namespace python
