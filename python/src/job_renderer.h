// A job file's frames rendered one at a time, each read, rendered and
// written as `fxhost render --job` does it, by one effect instance that
// outlives any number of calls: a farm worker renders chunk after chunk of a
// job without loading the plug-in, adding the masks or reading still layers
// again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/effect_run.h"
#include "core/media_library.h"
#include "core/render_settings.h"
#include "render_host/effect_instance.h"

namespace python {

class JobRenderer {
 public:
  // The job as fxhost render reads it, with -o, -i and --frames given by
  // the non-empty ones; `threads` for each frame's render; a module file as
  // the job's plug-in only if `allowJobModules`. Loads the plug-in, checks
  // every value and that no output is an input (by device and inode).
  // Throws UsageProblem, FileProblem or RenderFailure (script_errors.h).
  // A movie input is read as render reads it; a movie output is refused.
  JobRenderer(const std::string& job, const std::string& output, const std::string& input,
              const std::string& frames, int threads, bool allowJobModules);
  ~JobRenderer();

  // Every frame of the job, in order, and the file each one is written to.
  const std::vector<int64_t>& frames() const noexcept { return frames_; }
  std::vector<std::string> outputs() const;
  // The files the frames read: the job file, mask files, and each frame's
  // input and layer files; no output may be one of them.
  std::vector<std::string> inputs() const;
  // The command line's warnings about the job (masks no path uses, ...).
  const std::vector<std::string>& warnings() const noexcept { return warnings_; }

  // Reads frame `frame`'s input and layers, renders it and writes it
  // atomically. Throws as the constructor does; RenderFailure with
  // PF_Interrupt_CANCEL when cancelled. One call at a time.
  void Render(int64_t frame);
  // Stops the render running now.
  void Cancel() noexcept;

 private:
  core::RenderSettings settings_;
  std::vector<int64_t> frames_;
  std::unique_ptr<core::EffectRun> run_;
  std::unique_ptr<core::FrameFiles> files_;
  std::vector<std::string> warnings_;
  size_t calls_ = 0;  // the layer cache's frame index: the order of calls
  std::mutex mutex_;
};

}  // namespace python
