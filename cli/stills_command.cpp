// `fxhost render` over many stills: the selection, the outputs, the checks,
// and the workers that render the stills.
#include "cli/stills_command.h"

#include <glob.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/effect_runs.h"
#include "cli/progress.h"
#include "core/effect_run.h"
#include "core/file_id.h"
#include "core/file_names.h"
#include "core/frames.h"
#include "core/messages.h"
#include "core/open_plugin.h"
#include "core/plugin_search.h"
#include "media/atomic_output.h"
#include "media/encode_options.h"
#include "media/image_codecs.h"
#include "media/image_file.h"
#include "media/signals.h"
#include "pipeline/layer_cache.h"
#include "render_host/effect_instance.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNameField = "{name}";

// One still of the run and the file it renders to.
struct Still {
  std::string input, output;
};

bool HasGlob(const std::string& path) { return path.find_first_of("*?[") != std::string::npos; }
bool IsNamePattern(const std::string& output) {
  return output.find(kNameField) != std::string::npos;
}

// An output that is a folder: one there, or a name ending in '/'.
bool NamesFolder(const std::string& output) {
  std::error_code ec;
  return (!output.empty() && output.back() == '/') || fs::is_directory(output, ec);
}

// The paths that a folder (its entries but those starting with '.', as '*'
// leaves them out) or a glob names, sorted by their bytes.
std::vector<std::string> Candidates(const std::string& input) {
  std::vector<std::string> paths;
  std::error_code ec;
  if (fs::is_directory(input, ec)) {
    for (fs::directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.empty() && name[0] != '.') paths.push_back((fs::path(input) / name).string());
    }
    if (ec) {
      throw core::Failure("input " + core::Quoted(input) +
                          ": the folder cannot be read: " + ec.message());
    }
  } else {
    glob_t found{};
    const int result = ::glob(input.c_str(), GLOB_NOSORT, nullptr, &found);
    if (result == 0) {
      for (size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    // Unreadable folders along the way are passed over (no GLOB_ERR), as a
    // shell does; only running out of memory stops the expansion.
    if (result == GLOB_NOSPACE) {
      throw core::Failure("input " + core::Quoted(input) +
                          ": the pattern's expansion ran out of memory");
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The regular files of the selection; folders in it are left out as
// nothing to render, links, devices and pipes with a warning, since a
// still is read from a regular file only.
std::vector<std::string> Selection(const std::string& input) {
  std::vector<std::string> files, leftOut;
  std::error_code ec;
  for (std::string& path : Candidates(input)) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    (S_ISREG(st.st_mode) ? files : leftOut).push_back(std::move(path));
  }
  if (!leftOut.empty()) {
    core::PrintWarning("input " + core::Quoted(input) + ": left out " +
                       std::to_string(leftOut.size()) +
                       (leftOut.size() == 1 ? " entry that is" : " entries that are") +
                       " not a regular file (a symbolic link, device or pipe), such as " +
                       core::Quoted(leftOut.front()) + ": stills are read from regular files only");
  }
  if (files.empty()) {
    throw core::UsageError("input " + core::Quoted(input) +
                           (fs::is_directory(input, ec) ? ": the folder holds no file to render"
                                                        : ": matches no file"));
  }
  return files;
}

// `input`'s output: the folder's file of the same name, or the pattern with
// {name} as the input's name without its extension.
std::string OutputOf(const std::string& output, const std::string& input) {
  const fs::path in(input);
  if (!IsNamePattern(output)) return (fs::path(output) / in.filename()).string();
  std::string path = output;
  const std::string stem = in.stem().string();
  for (size_t at = 0; (at = path.find(kNameField, at)) != std::string::npos; at += stem.size()) {
    path.replace(at, std::string_view(kNameField).size(), stem);
  }
  return path;
}

// What the output must be before any still is selected: a folder or a
// {name} pattern of image files.
void CheckOutputKind(const core::RenderSettings& s) {
  const std::string selects = "input " + core::Quoted(s.input) + " selects many stills";
  const std::string give =
      ": give a folder (-o OUT/) or a pattern with {name} (-o 'OUT/{name}.png')";
  if (core::IsStandardStream(s.output)) {
    throw core::UsageError("output '-' (standard output) carries one picture, but " + selects +
                           give);
  }
  if (core::IsMovieFile(s.output)) {
    throw core::UsageError("output " + core::Quoted(s.output) + " is a movie, but " + selects +
                           ", each written to a file of its own" + give);
  }
  if (core::HasFramePattern(s.output)) {
    throw core::UsageError("output " + core::Quoted(s.output) +
                           " has a frame number pattern, but stills have no frame numbers: " +
                           "name each output by its input with {name}");
  }
  if (IsNamePattern(s.output) || NamesFolder(s.output)) return;
  std::error_code ec;
  if (fs::is_directory(s.input, ec)) {
    // As a render of the folder alone fails, and with what to do instead.
    throw core::Failure("input " + core::Quoted(s.input) +
                        ": is a folder, not an image file; its stills render into a folder "
                        "(-o OUT/) or a pattern with {name} (-o 'OUT/{name}.png')");
  }
  throw core::UsageError("output " + core::Quoted(s.output) + " is one file, but " + selects +
                         give);
}

// The stills of `settings`' input and their outputs, checked: throws
// UsageError for an empty selection, an output that is not a folder or a
// {name} pattern, two stills onto one output, an unknown output format,
// and Failure for a folder input into one image file (as a render of that
// folder alone fails).
std::vector<Still> PlanStills(const core::RenderSettings& s) {
  CheckOutputKind(s);
  std::vector<Still> stills;
  std::map<std::string, std::string> inputOf;  // by the output's absolute path
  for (std::string& input : Selection(s.input)) {
    if (core::IsMovieFile(input)) {
      throw core::UsageError("input " + core::Quoted(input) +
                             " is a movie, and many stills are read from image files only: "
                             "render a movie by itself (-i " +
                             input + " -o OUT.mkv)");
    }
    std::string output = OutputOf(s.output, input);
    if (!media::OutputFormatFor(output)) {
      throw core::UsageError("output " + core::Quoted(output) + " (of input " +
                             core::Quoted(input) + "): unknown image format; use one of " +
                             media::OutputExtensions());
    }
    const auto [at, fresh] =
        inputOf.emplace(fs::absolute(output).lexically_normal().string(), input);
    if (!fresh) {
      throw core::UsageError("inputs " + core::Quoted(at->second) + " and " + core::Quoted(input) +
                             " would both be written to " + core::Quoted(output) +
                             ": choose an output that tells them apart");
    }
    stills.push_back({std::move(input), std::move(output)});
  }
  return stills;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The settings that a run of many stills cannot take, each refused with
// why.
void RefuseSequenceSettings(const RenderOptions& cli, const core::RenderSettings& s) {
  const std::string selects = "input " + core::Quoted(s.input) + " selects many stills";
  if (s.frames) {
    throw core::UsageError("--frames " + std::to_string(s.frames->first) + "-" +
                           std::to_string(s.frames->last) + ": " + selects +
                           ", each rendered as one frame; a sequence is a %04d pattern or a movie");
  }
  if (cli.format) {
    throw core::UsageError("--format " + core::Quoted(*cli.format) +
                           ": only -o - (standard output) takes a format; each still's output "
                           "names its own by its extension");
  }
  if (s.codec) {
    throw core::UsageError("--codec " + core::Quoted(*s.codec) +
                           ": only a movie output takes an encoder, and " + selects +
                           ", written as image files");
  }
  if (cli.Given("writers")) {
    throw core::UsageError("--writers: " + selects +
                           ", each written by the worker that rendered it; --threads sets how "
                           "many are rendered at once");
  }
}

// Each output format's encoding, --compression read for it: a text that
// one of them does not take fails before any still renders.
std::map<std::string, media::EncodeOptions> EncodingsFor(const core::RenderSettings& s,
                                                         const std::vector<Still>& stills) {
  std::map<std::string, media::EncodeOptions> encodings;
  for (const Still& still : stills) {
    const std::string format = *media::OutputFormatFor(still.output);
    if (encodings.count(format) != 0) continue;
    encodings[format] = s.compression
                            ? media::ParseCompression(format, *s.compression, "--compression")
                            : media::EncodeOptions{};
  }
  return encodings;
}

// No output may be a file that the run reads: a still, the job, a mask or
// a layer file. Files are told apart by device and inode.
void RefuseOutputsThatAreRead(const core::RenderSettings& s, const std::vector<Still>& stills,
                              const core::EffectRun& run) {
  std::vector<std::string> read = run.maskFiles();
  if (!s.jobFile.empty()) read.push_back(s.jobFile);
  for (const std::string& layer : run.layerFiles()) read.push_back(layer);
  for (const Still& still : stills) read.push_back(still.input);
  const core::FilesRead files(read);
  for (const Still& still : stills) files.RefuseAsOutput(still.output);
}

// The output folder `output` (not a {name} pattern), made when it ends in
// '/' and its parent is there.
void MakeOutputFolder(const std::string& output) {
  std::error_code ec;
  if (fs::is_directory(output, ec)) return;
  const fs::path folder = fs::path(output).parent_path();  // "out/" has "out"
  const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, ec)) {
    throw core::Failure("output folder " + core::Quoted(output) + ": its folder " +
                        core::Quoted(parent.string()) + " does not exist");
  }
  if (!fs::create_directory(folder, ec) && ec) {
    throw core::Failure("output folder " + core::Quoted(output) +
                        ": cannot be made: " + ec.message());
  }
}

// The output folder made, and every output's folder checked.
void PrepareOutputFolders(const core::RenderSettings& s, const std::vector<Still>& stills) {
  if (!IsNamePattern(s.output)) MakeOutputFolder(s.output);
  for (const Still& still : stills) media::CheckOutputFolder(still.output);
}

// Sums of the per-still times, for --stats.
struct PhaseTotals {
  double readMs = 0.0, renderMs = 0.0, writeMs = 0.0;
  int64_t stills = 0;
};

// The stills and what the workers share: each takes the next still, and
// has an effect run of its own.
class StillsWork {
 public:
  StillsWork(const core::RenderSettings& s, const std::vector<Still>& stills,
             std::map<std::string, media::EncodeOptions> encodings, Progress& progress, bool stats)
      : s_(s),
        stills_(stills),
        encodings_(std::move(encodings)),
        progress_(progress),
        stats_(stats) {}

  // Renders stills until none is left or the run is interrupted.
  void Work(core::EffectRun& run) {
    for (size_t i; !media::Interrupted() && (i = next_++) < stills_.size();) {
      try {
        RenderOne(run, stills_[i]);
      } catch (...) {
        Failed(stills_[i], std::current_exception());
      }
    }
  }

  int64_t written() const noexcept { return written_; }
  int64_t failed() const noexcept { return failed_; }

  // The --stats total line.
  void NoteTotals(double totalMs, int workers) const {
    if (totals_.stills == 0) return;
    const double n = static_cast<double>(totals_.stills);
    progress_.Note(
        Format("total: %lld stills in %.1f ms, %d at once; read %.1f ms (mean %.1f), "
               "render %.1f ms (mean %.1f), write %.1f ms (mean %.1f)",
               static_cast<long long>(totals_.stills), totalMs, workers, totals_.readMs,
               totals_.readMs / n, totals_.renderMs, totals_.renderMs / n, totals_.writeMs,
               totals_.writeMs / n));
  }

  // Float files' values outside 0..1, clamped as they were read.
  void WarnOfClampedPixels() const {
    const auto warn = [](const std::string& what, int64_t n, int64_t files) {
      core::PrintWarning(what + ": " + std::to_string(n) +
                         (n == 1 ? " pixel had values" : " pixels had values") +
                         " outside 0..1 (high dynamic range or out of gamut) in " +
                         std::to_string(files) + (files == 1 ? " file" : " files") +
                         ", clamped to 0..1: the 8- and 16-bit worlds hold no more");
    };
    if (clampedPixels_ > 0) warn("inputs", clampedPixels_, clampedStills_);
    const int64_t layerPixels = layers8_.clampedPixels() + layers16_.clampedPixels();
    if (layerPixels > 0) {
      warn("layer files", layerPixels, layers8_.clampedFiles() + layers16_.clampedFiles());
    }
    if (renderedFloatAs16_) {
      core::PrintWarning(core::PluginDisplayName(core::ResolvePlugin(s_.plugin)) +
                         " renders no float worlds: the float inputs were rendered at 16 bits, "
                         "their values clamped to 0..1");
    }
    if (outputClampedPixels_ > 0) {
      const int64_t n = outputClampedPixels_, files = outputClampedStills_;
      core::PrintWarning("outputs: " + std::to_string(n) +
                         (n == 1 ? " pixel of the float render had values"
                                 : " pixels of the float render had values") +
                         " outside 0..1 in " + std::to_string(files) +
                         (files == 1 ? " file" : " files") +
                         ", clamped to 0..1: PNG and JPEG hold no floats");
    }
  }

 private:
  // One still as a render of it alone: the depth from its file, the effect,
  // the output written atomically in the format of its extension.
  void RenderOne(core::EffectRun& run, const Still& still) {
    const Clock::time_point start = Clock::now();
    media::CheckOutputTarget(still.output);
    const media::ImageHeader header = media::ReadImageHeader(still.input, "input");
    const render_host::Depth depth = s_.depth ? *s_.depth : media::NaturalDepth(header);
    int64_t clamped = 0;
    auto input = std::make_shared<const render_host::World>(
        media::ReadImage(still.input, depth, "input", &clamped));
    if (clamped > 0) {
      clampedPixels_ += clamped;
      ++clampedStills_;
    }
    const Clock::time_point read = Clock::now();

    pipeline::LayerCache& layers = depth == render_host::Depth::kFloat ? layersFloat_
                                   : depth == render_host::Depth::k16  ? layers16_
                                                                       : layers8_;
    const core::EffectRun::LayerLookup lookup = [&layers](const std::string& path, int64_t at) {
      return layers.Get(path, at, 0).Get();  // never forgotten: every still may use it
    };
    render_host::World output;
    const bool floatInput = depth == render_host::Depth::kFloat;
    const PF_Err err = run.Render(0, std::move(input), &output, lookup);
    if (err == PF_Interrupt_CANCEL && media::Interrupted()) return;
    if (err != PF_Err_NONE) throw core::Failure(run.FailureText(0, err) + "; nothing was written");
    if (floatInput && output.depth() != render_host::Depth::kFloat) renderedFloatAs16_ = true;
    const Clock::time_point rendered = Clock::now();

    media::EncodeOptions encoding = encodings_.at(*media::OutputFormatFor(still.output));
    encoding.inputAlpha = header.alpha;
    encoding.inputGrey = header.grey;
    encoding.exrFloat = s_.depth == render_host::Depth::kFloat || header.floatBits == 32;
    media::AtomicOutput file(still.output);
    int64_t outside = 0;
    media::WriteImage(output, file.fd(), file.target(), encoding, &outside);
    if (outside > 0) {
      outputClampedPixels_ += outside;
      ++outputClampedStills_;
    }
    file.Commit();
    const Clock::time_point end = Clock::now();

    ++written_;
    progress_.EndStill(still.output, std::chrono::duration<double>(end - start).count());
    if (stats_) Note(still, Ms(read - start), Ms(rendered - read), Ms(end - rendered));
  }

  void Note(const Still& still, double readMs, double renderMs, double writeMs) {
    progress_.Note(Format("still %s: read %.1f ms, render %.1f ms, write %.1f ms",
                          core::Quoted(still.input).c_str(), readMs, renderMs, writeMs));
    const std::lock_guard<std::mutex> lock(totalsMutex_);
    totals_.readMs += readMs;
    totals_.renderMs += renderMs;
    totals_.writeMs += writeMs;
    ++totals_.stills;
  }

  // The still's failure on stderr, named by its input unless the message
  // names it (or its output) already.
  void Failed(const Still& still, const std::exception_ptr& error) {
    std::string message = core::DescribeError(error).message;
    if (message.find(core::Quoted(still.input)) == std::string::npos &&
        message.find(core::Quoted(still.output)) == std::string::npos) {
      message = "input " + core::Quoted(still.input) + ": " + message;
    }
    ++failed_;
    progress_.EndFailed();
    progress_.Note("fxhost: " + core::OneLine(message));
  }

  const core::RenderSettings& s_;
  const std::vector<Still>& stills_;
  const std::map<std::string, media::EncodeOptions> encodings_;
  Progress& progress_;
  const bool stats_;
  pipeline::LayerCache layers8_{render_host::Depth::k8}, layers16_{render_host::Depth::k16};
  pipeline::LayerCache layersFloat_{render_host::Depth::kFloat};
  std::atomic<size_t> next_{0};
  std::atomic<int64_t> written_{0}, failed_{0}, clampedPixels_{0}, clampedStills_{0};
  std::atomic<int64_t> outputClampedPixels_{0}, outputClampedStills_{0};
  std::atomic<bool> renderedFloatAs16_{false};
  std::mutex totalsMutex_;
  PhaseTotals totals_;
};

// The stills through `runs`, one worker each.
void RunWorkers(StillsWork& work, const std::vector<std::unique_ptr<core::EffectRun>>& runs,
                Progress& progress) {
  std::vector<render_host::EffectInstance*> instances;
  instances.reserve(runs.size());
  for (const auto& run : runs) instances.push_back(&run->instance());
  const Watcher watcher(std::move(instances), progress);
  std::vector<std::thread> workers;
  workers.reserve(runs.size());
  for (const auto& run : runs) workers.emplace_back([&work, &run] { work.Work(*run); });
  for (std::thread& worker : workers) worker.join();
}

// "rendered 998 of 1000 stills into 'out/'; 2 failed"
std::string Summary(const core::RenderSettings& s, int64_t written, int64_t failed, size_t stills) {
  return "rendered " + std::to_string(written) + " of " + std::to_string(stills) +
         (stills == 1 ? " still" : " stills") + " into " + core::Quoted(s.output) +
         (failed > 0 ? "; " + std::to_string(failed) + " failed" : std::string());
}

}  // namespace

bool SelectsManyStills(const std::string& input) {
  if (input.empty() || core::IsStandardStream(input)) return false;
  std::error_code ec;
  if (fs::is_directory(input, ec)) return true;
  return HasGlob(input) && !fs::exists(fs::symlink_status(input, ec));
}

std::string OutputNamedByInput(const std::string& output, const std::string& input) {
  if (core::IsStandardStream(input) || core::IsStandardStream(output)) return output;
  if (IsNamePattern(output)) return OutputOf(output, input);
  // Only by its '/': "-o out.png" onto a folder of that name stays refused.
  if (output.empty() || output.back() != '/') return output;
  MakeOutputFolder(output);
  return OutputOf(output, input);
}

int RenderStills(const RenderOptions& cli, const core::RenderSettings& s) {
  RefuseSequenceSettings(cli, s);
  const std::vector<Still> stills = PlanStills(s);
  std::map<std::string, media::EncodeOptions> encodings = EncodingsFor(s, stills);

  // As many stills at once as threads, at most kMaxStillsAtOnce; the
  // threads shared among them.
  // Every core unless --threads says.
  const int threads = s.threads == 0 ? AvailableThreads() : UsableThreads(s.threads);
  const int atOnce = static_cast<int>(
      std::min<size_t>({stills.size(), static_cast<size_t>(threads), kMaxStillsAtOnce}));
  std::vector<std::unique_ptr<core::EffectRun>> runs;
  runs.push_back(OpenRun(s, true));
  RefuseOutputsThatAreRead(s, stills, *runs.front());
  PrepareOutputFolders(s, stills);
  while (static_cast<int>(runs.size()) < atOnce) runs.push_back(OpenRun(s, false));
  for (const auto& run : runs) run->instance().SetThreads(std::max(1, threads / atOnce));
  if (s.threads > 0) {
    // The encoders' own threads follow --threads, as for one render.
    media::SetCodecThreads(s.threads);
  }

  Progress progress(ChooseProgressMode(cli.quiet), static_cast<int64_t>(stills.size()),
                    ProgressUnit::kStills);
  media::InstallInterruptHandler();
  StillsWork work(s, stills, std::move(encodings), progress, cli.stats);
  const Clock::time_point start = Clock::now();
  RunWorkers(work, runs, progress);
  if (cli.stats) work.NoteTotals(Ms(Clock::now() - start), atOnce);
  progress.Finish();
  work.WarnOfClampedPixels();

  if (media::Interrupted()) {
    core::PrintError(std::string("interrupted by ") + media::InterruptName() + ": " +
                     Summary(s, work.written(), work.failed(), stills.size()) +
                     "; the others were not written");
    return media::InterruptExitCode();
  }
  if (work.failed() > 0 || !cli.quiet) {
    std::fprintf(stderr, "%s\n", Summary(s, work.written(), work.failed(), stills.size()).c_str());
  }
  return work.failed() > 0 ? core::kExitFailure : core::kExitOk;
}

}  // namespace cli
