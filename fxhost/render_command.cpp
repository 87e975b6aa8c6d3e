// `fxhost render`: one effect instance, the input (a still or a sequence),
// masks, parameter tracks, then frame by frame: read, render, write
// atomically.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>

#include "fxhost/atomic_output.h"
#include "fxhost/commands.h"
#include "fxhost/core/frames.h"
#include "fxhost/image_file.h"
#include "fxhost/messages.h"
#include "fxhost/plugin_search.h"
#include "fxhost/progress.h"
#include "fxhost/render_settings.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"

namespace fxhost {

namespace fs = std::filesystem;

namespace {

// The command line's options over the job file's settings.
RenderSettings Gather(const RenderOptions& cli) {
  RenderSettings s = cli.job ? SettingsFromJobFile(*cli.job) : RenderSettings();
  const std::pair<const char*, const std::optional<std::string>*> given[] = {
      {"plugin", &cli.plugin},
      {"input", &cli.input},
      {"output", &cli.output},
      {"depth", &cli.depth},
      {"quality", &cli.quality},
      {"resolution", &cli.resolution},
      {"pixel_aspect", &cli.pixelAspect},
      {"threads", &cli.threads},
      {"frames", &cli.frames},
      {"fps", &cli.fps}};
  const char* const kFlags[] = {
      "plugin",         "-i",        "-o",       "--depth", "--quality", "--resolution",
      "--pixel-aspect", "--threads", "--frames", "--fps"};
  for (size_t i = 0; i < std::size(given); ++i) {
    if (*given[i].second) SetSetting(s, given[i].first, **given[i].second, kFlags[i]);
  }
  RequireFiles(s);
  // Masks given on the command line replace the job's.
  if (!cli.masks.empty()) s.masks = cli.masks;
  for (const std::string& set : cli.sets) SetParamAssignment(s, set);
  return s;
}

std::string RangeText(const std::optional<fxcli::FrameRange>& r) {
  if (!r) return "0";
  return std::to_string(r->first) + "-" + std::to_string(r->last);
}

// Every frame's file of `pattern` must exist; a pattern that matches none
// says so.
void CheckFramesExist(const std::string& pattern, const std::string& role,
                      const std::vector<int64_t>& frames,
                      const std::optional<fxcli::FrameRange>& range) {
  if (!fxcli::HasFramePattern(pattern)) return;  // ReadImage names a missing still
  std::optional<int64_t> firstMissing;
  size_t found = 0;
  for (int64_t f : frames) {
    std::error_code ec;
    if (fs::exists(AtFrame(pattern, f), ec)) {
      ++found;
    } else if (!firstMissing) {
      firstMissing = f;
    }
  }
  if (found == 0) {
    throw Failure(role + " " + Quoted(pattern) + " matches no file for frames " + RangeText(range) +
                  " (the first would be " + Quoted(AtFrame(pattern, frames.front())) + ")");
  }
  if (firstMissing) {
    throw Failure(role + " " + Quoted(AtFrame(pattern, *firstMissing)) + " for frame " +
                  std::to_string(*firstMissing) + ": no such file (the pattern " + Quoted(pattern) +
                  " matches " + std::to_string(found) + " of " + std::to_string(frames.size()) +
                  " frames)");
  }
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A file read, perhaps on another thread: the world, or the error reading it
// raised, thrown only when the frame that needs the file comes, so that it
// is reported for that frame exactly as a read in turn would be.
struct ReadResult {
  std::shared_ptr<const fx::World> world;
  std::exception_ptr error;

  std::shared_ptr<const fx::World> Get() const {
    if (error) std::rethrow_exception(error);
    return world;
  }
};

ReadResult ReadCatching(const std::string& path, fx::Depth depth, const char* role) {
  ReadResult r;
  try {
    r.world = std::make_shared<const fx::World>(ReadImage(path, depth, role));
  } catch (...) {
    r.error = std::current_exception();
  }
  return r;
}

// One frame's input and layer files.
struct FrameFiles {
  ReadResult input;
  std::map<std::string, ReadResult> layers;  // by the file's path at the frame
  double readMs = 0.0;                       // time spent reading them
};

FrameFiles ReadFrameFiles(const std::string& input, const std::vector<std::string>& layers,
                          fx::Depth depth) {
  const Clock::time_point start = Clock::now();
  FrameFiles files;
  files.input = ReadCatching(input, depth, "input");
  for (const std::string& path : layers) {
    if (files.layers.count(path) == 0)
      files.layers.emplace(path, ReadCatching(path, depth, "layer"));
  }
  files.readMs = Ms(Clock::now() - start);
  return files;
}

// A frame's output, written while the next frame renders.
struct Written {
  std::string target;
  double writeMs = 0.0;
};

Written WriteFrame(const fx::World& output, const std::string& target) {
  const Clock::time_point start = Clock::now();
  AtomicOutput file(target);
  WriteImage(output, file.temporary(), file.target());
  file.Commit();
  return {file.target(), Ms(Clock::now() - start)};
}

// Sums of the per-frame times, for --stats.
struct PhaseTotals {
  double readMs = 0.0, waitedMs = 0.0, renderMs = 0.0, writeMs = 0.0;
  int64_t frames = 0;
};

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The output's format and folder.
void CheckOutput(const std::string& output) {
  if (!OutputFormatFor(output)) {
    throw UsageError("output " + Quoted(output) + ": unknown image format; use one of " +
                     OutputExtensions());
  }
  fs::path folder = fs::path(output).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    throw Failure("output " + Quoted(output) + ": the folder " + Quoted(folder.string()) +
                  " does not exist");
  }
}

// Inputs must exist and no output may overwrite one of them. `inputs` are
// the files read whatever the frame (job and mask files).
void CheckInputsAndOutputs(const RenderSettings& s, const std::vector<int64_t>& frames,
                           const std::vector<std::string>& layerFiles,
                           std::vector<std::string> inputs) {
  CheckFramesExist(s.input, "input", frames, s.frames);
  for (const std::string& layer : layerFiles) CheckFramesExist(layer, "layer", frames, s.frames);
  for (int64_t f : frames) {
    inputs.push_back(AtFrame(s.input, f));
    for (const std::string& layer : layerFiles) inputs.push_back(AtFrame(layer, f));
  }
  std::map<std::string, std::string> inputByCanonical;
  for (const std::string& in : inputs) inputByCanonical.emplace(CanonicalPath(in), in);
  for (int64_t f : frames) {
    const std::string out = AtFrame(s.output, f);
    auto hit = inputByCanonical.find(CanonicalPath(out));
    if (hit != inputByCanonical.end()) {
      throw UsageError("output " + Quoted(out) + " is the input file " + Quoted(hit->second) +
                       "; choose another output");
    }
  }
}

}  // namespace

int RenderCommand(const RenderOptions& cli) {
  const RenderSettings s = Gather(cli);
  const std::vector<int64_t> frames = FrameList(s);
  CheckOutput(s.output);

  const std::string pluginName = PluginDisplayName(ResolvePlugin(s.plugin));
  std::unique_ptr<fx::EffectInstance> instance = OpenPlugin(s.plugin);

  // Masks first: path parameters refer to them by number.
  std::vector<std::string> inputs = AddMasks(*instance, s);
  if (!s.jobFile.empty()) inputs.insert(inputs.begin(), s.jobFile);
  const FrameParams params(*instance, s.tracks);
  // Every value once, before any frame is rendered, so that a bad value
  // fails at once; layer files are only noted here.
  const std::vector<std::string> layerFiles = params.Check(*instance);
  CheckInputsAndOutputs(s, frames, layerFiles, std::move(inputs));

  const fx::Depth depth =
      s.depth ? *s.depth
              : (ReadImageHeader(AtFrame(s.input, frames.front()), "input").deep ? fx::Depth::k16
                                                                                 : fx::Depth::k8);
  ApplyRenderOptions(*instance, s);

  Progress progress(ChooseProgressMode(cli.quiet), static_cast<int64_t>(frames.size()));
  instance->SetProgressCallback(
      [&progress](int64_t done, int64_t total) { progress.Update(done, total); });
  InstallInterruptHandler();

  // Layers by file, kept from one frame to the next so that a still serves
  // every frame without being read again.
  int64_t currentFrame = frames.front();
  std::map<std::string, std::shared_ptr<const fx::World>> cache, used;
  FrameFiles current;         // the frame's files, read ahead
  double loaderReadMs = 0.0;  // layers the read-ahead did not foresee
  fxcli::LayerLoader loader = [&](const std::string& file) {
    const std::string path = AtFrame(file, currentFrame);
    auto it = used.find(path);
    if (it != used.end()) return it->second;
    std::shared_ptr<const fx::World> world;
    if (auto c = cache.find(path); c != cache.end()) {
      world = c->second;
    } else if (auto a = current.layers.find(path); a != current.layers.end()) {
      world = a->second.Get();
    } else {
      const Clock::time_point start = Clock::now();
      world = std::make_shared<const fx::World>(ReadImage(path, depth, "layer"));
      loaderReadMs += Ms(Clock::now() - start);
    }
    used[path] = world;
    return world;
  };
  // The layer files a frame names that are not held already. A value that
  // cannot be worked out here is left to the frame's turn, which reports it.
  auto layersAt = [&](int64_t frame) {
    std::vector<std::string> paths;
    for (std::string& path : params.LayerFilesAt(frame)) {
      if (cache.count(path) == 0) paths.push_back(std::move(path));
    }
    return paths;
  };

  int64_t written = 0;
  bool cancelled = false;
  PhaseTotals totals;
  const Clock::time_point renderStart = Clock::now();
  try {
    Watcher watcher(*instance, progress);
    // The previous frame's output being written while this frame renders,
    // and what --stats says of that frame. Declared after the watcher, so
    // that on every way out the write (which commits a finished frame or
    // removes its temporary file) is waited for first.
    struct Finished {
      size_t index;
      int64_t frame;
      double readMs, waitedMs, renderMs;
      Clock::time_point start;
    };
    std::optional<Finished> finished;
    std::future<Written> writing;
    // Waits for the write in flight; its failure is thrown here, before
    // anything of a later frame is reported.
    auto awaitWrite = [&] {
      if (!writing.valid()) return;
      const Written w = writing.get();
      ++written;
      const Finished& f = *finished;
      progress.EndFrame(static_cast<int64_t>(f.index), f.frame, w.target,
                        std::chrono::duration<double>(Clock::now() - f.start).count());
      if (cli.stats) {
        progress.Note(
            Format("frame %lld: read %.1f ms (waited %.1f ms), render %.1f ms, write %.1f ms",
                   static_cast<long long>(f.frame), f.readMs, f.waitedMs, f.renderMs, w.writeMs));
        totals.readMs += f.readMs;
        totals.waitedMs += f.waitedMs;
        totals.renderMs += f.renderMs;
        totals.writeMs += w.writeMs;
        ++totals.frames;
      }
    };
    // The next frame's files, read while this frame renders.
    std::future<FrameFiles> ahead;
    for (size_t i = 0; i < frames.size() && !cancelled; ++i) try {
        if (Interrupted()) {
          cancelled = true;
          break;
        }
        const int64_t frame = frames[i];
        currentFrame = frame;
        progress.StartFrame(static_cast<int64_t>(i), frame);
        const Clock::time_point waitStart = Clock::now();
        current = ahead.valid() ? ahead.get()
                                : ReadFrameFiles(AtFrame(s.input, frame), layersAt(frame), depth);
        const double waitedMs = Ms(Clock::now() - waitStart);
        loaderReadMs = 0.0;
        instance->SetInput(current.input.Get());
        instance->SetTime(frame, s.fpsNum, s.fpsDen);
        params.Apply(*instance, frame, loader);
        cache = std::move(used);
        used.clear();
        const double readMs = current.readMs + loaderReadMs;
        current = FrameFiles();  // the instance holds what it uses

        if (i + 1 < frames.size()) {
          const int64_t next = frames[i + 1];
          try {
            ahead = std::async(std::launch::async, ReadFrameFiles, AtFrame(s.input, next),
                               layersAt(next), depth);
          } catch (const std::system_error&) {
            // No thread to spare: the next frame reads its files in turn.
          }
        }

        const Clock::time_point renderBegin = Clock::now();
        auto output = std::make_shared<fx::World>();
        const PF_Err err = instance->Render(output.get());
        const double renderMs = Ms(Clock::now() - renderBegin);
        awaitWrite();
        if (err == PF_Interrupt_CANCEL && Interrupted()) {
          cancelled = true;
          break;
        }
        if (err != PF_Err_NONE) {
          throw Failure(pluginName + ": rendering frame " + std::to_string(frame) +
                        " failed: the plug-in returned " + fx::PluginErrorName(err) +
                        (written
                             ? "; the " + std::to_string(written) + " frames before it were written"
                             : std::string("; nothing was written")));
        }
        finished = Finished{i, frame, readMs, waitedMs, renderMs, waitStart};
        const std::string target = AtFrame(s.output, frame);
        try {
          writing = std::async(std::launch::async,
                               [output, target] { return WriteFrame(*output, target); });
        } catch (const std::system_error&) {
          std::promise<Written> done;
          done.set_value(WriteFrame(*output, target));
          writing = done.get_future();
        }
      } catch (...) {
        // The previous frame's write is reported first: a failure of it is
        // the earlier one.
        awaitWrite();
        throw;
      }
    awaitWrite();
  } catch (...) {
    progress.Finish();
    throw;
  }
  if (cli.stats && totals.frames > 0) {
    const double n = static_cast<double>(totals.frames);
    progress.Note(
        Format("total: %lld frames in %.1f ms; read %.1f ms (mean %.1f, waited %.1f), "
               "render %.1f ms (mean %.1f), write %.1f ms (mean %.1f)",
               static_cast<long long>(totals.frames), Ms(Clock::now() - renderStart), totals.readMs,
               totals.readMs / n, totals.waitedMs, totals.renderMs, totals.renderMs / n,
               totals.writeMs, totals.writeMs / n));
  }
  progress.Finish();
  if (cancelled) {
    PrintError("interrupted: " + std::to_string(written) + " of " + std::to_string(frames.size()) +
               " frames written; the frame being rendered was not written");
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace fxhost
