// `fxhost render`: the settings gathered, the effect instances with their
// masks and parameter tracks (one per frame rendered at once), the checks of
// inputs and outputs, then the frames through the pipeline of read, render
// and write stages.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "cli/effect_runs.h"
#include "cli/progress.h"
#include "cli/stills_command.h"
#include "core/effect_run.h"
#include "core/file_id.h"
#include "core/frames.h"
#include "core/messages.h"
#include "core/pixel_bound.h"
#include "core/plugin_search.h"
#include "core/render_settings.h"
#include "core/settings_table.h"
#include "core/value_parse.h"
#include "media/atomic_output.h"
#include "media/image_codecs.h"
#include "media/image_file.h"
#include "media/movie_file.h"
#include "media/signals.h"
#include "media/standard_streams.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/image_sequence.h"
#include "pipeline/layer_cache.h"
#include "pipeline/movie_sequence.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

std::string RangeText(const std::optional<core::FrameRange>& r) {
  if (!r) return "0";
  return std::to_string(r->first) + "-" + std::to_string(r->last);
}

// Every frame's file of `pattern` must exist; a pattern that matches none
// says so.
void CheckFramesExist(const std::string& pattern, const std::string& role,
                      const std::vector<int64_t>& frames,
                      const std::optional<core::FrameRange>& range) {
  if (!core::HasFramePattern(pattern)) return;  // ReadImage names a missing still
  std::optional<int64_t> firstMissing;
  size_t found = 0;
  for (int64_t f : frames) {
    std::error_code ec;
    if (fs::exists(core::AtFrame(pattern, f), ec)) {
      ++found;
    } else if (!firstMissing) {
      firstMissing = f;
    }
  }
  if (found == 0) {
    throw core::Failure(role + " " + core::Quoted(pattern) + " matches no file for frames " +
                        RangeText(range) + " (the first would be " +
                        core::Quoted(core::AtFrame(pattern, frames.front())) + ")");
  }
  if (firstMissing) {
    throw core::Failure(
        role + " " + core::Quoted(core::AtFrame(pattern, *firstMissing)) + " for frame " +
        std::to_string(*firstMissing) + ": no such file (the pattern " + core::Quoted(pattern) +
        " matches " + std::to_string(found) + " of " + std::to_string(frames.size()) + " frames)");
  }
}

using Clock = std::chrono::steady_clock;

// Pixels of a frame per thread of an instance, when several instances
// render at once (RenderersFor): on 15 cores a 1920x1080 frame gets 4
// threads an instance (3 instances), 3 when a path is walked first (5
// instances); a 3840x2160 frame, one instance on every core.
constexpr int64_t kPixelsPerThread = 500'000;
constexpr int64_t kPathPixelsPerThread = 650'000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A render the plug-in refused; the command adds how many frames before it
// were written once the pipeline has committed them.
struct RenderFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

// The output's format, and every frame's folder.
void CheckOutput(const std::string& output, const std::vector<int64_t>& frames) {
  if (core::IsStandardStream(output)) return;
  if (core::IsMovieFile(output)) {
    media::CheckOutputFolder(output);
    return;
  }
  if (!media::OutputFormatFor(output)) {
    throw core::UsageError("output " + core::Quoted(output) +
                           ": unknown image format; use one of " + media::OutputExtensions() +
                           ", or a movie: " + media::MovieExtensions());
  }
  for (int64_t f : frames) media::CheckOutputFolder(core::AtFrame(output, f));
}

// Inputs must exist and no output may overwrite one of them. `inputs` are
// the files read whatever the frame (job and mask files).
void CheckInputsAndOutputs(const core::RenderSettings& s, const std::vector<int64_t>& frames,
                           const std::vector<std::string>& layerFiles,
                           std::vector<std::string> inputs) {
  CheckFramesExist(s.input, "input", frames, s.frames);
  for (const std::string& layer : layerFiles) CheckFramesExist(layer, "layer", frames, s.frames);
  for (int64_t f : frames) {
    inputs.push_back(core::AtFrame(s.input, f));
    for (const std::string& layer : layerFiles) inputs.push_back(core::AtFrame(layer, f));
  }
  // Files told apart by device and inode: links, hard links and bind
  // mounts of an input are that input.
  const core::FilesRead read(inputs);
  for (int64_t f : frames) {
    const std::string out = core::AtFrame(s.output, f);
    if (core::IsStandardStream(out)) break;
    read.RefuseAsOutput(out);
    media::CheckOutputTarget(out);
  }
}

// The command's stages of the pipeline and what they share: the frame
// source and sink, the layer cache, the effect runs (one per renderer, used
// by the render stage only) and the --stats sums (by the written stage only).
class CommandStages {
 public:
  // The source and sink are the input's and the output's: image files, a
  // movie or a standard stream. The runs hold the same settings.
  CommandStages(const std::vector<int64_t>& frames, std::vector<core::EffectRun*> runs,
                render_host::Depth depth, std::unique_ptr<pipeline::FrameSource> source,
                std::unique_ptr<pipeline::FrameSink> sink, Progress& progress, bool stats)
      : frames_(frames),
        runs_(std::move(runs)),
        progress_(progress),
        stats_(stats),
        source_(std::move(source)),
        sink_(std::move(sink)),
        layers_(depth) {}

  const pipeline::FrameSource& source() const noexcept { return *source_; }
  const pipeline::FrameSink& sink() const noexcept { return *sink_; }
  const pipeline::LayerCache& layers() const noexcept { return layers_; }
  int64_t written() const noexcept { return written_; }
  // Whether the plug-in got the float frames as 16 bits, not declaring float.
  bool renderedFloatAs16() const noexcept { return renderedFloatAs16_; }

  pipeline::PipelineStages Stages() {
    pipeline::PipelineStages stages;
    stages.read = [this](size_t i) { return Read(i); };
    stages.render = [this](size_t i, pipeline::FrameInputs& in, int renderer) {
      return Render(i, in, *runs_[static_cast<size_t>(renderer)], renderer);
    };
    stages.write = [this](size_t i, const render_host::World& output) {
      return sink_->Write(frames_[i], output);
    };
    stages.written = [this](size_t i, const pipeline::PendingOutput& output,
                            const pipeline::FrameTimes& t) { Written(i, output, t); };
    stages.stop = [] { return media::Interrupted(); };
    return stages;
  }

  // The host's progress of renderer `renderer`'s frame, shown while that
  // frame is the latest started.
  void Update(int renderer, int64_t done, int64_t total) noexcept {
    if (shownRenderer_.load() == renderer) progress_.Update(done, total);
  }

  // The --stats total line.
  void NoteTotals(double totalMs) const {
    if (totals_.frames == 0) return;
    const double n = static_cast<double>(totals_.frames);
    progress_.Note(
        Format("total: %lld frames in %.1f ms; read %.1f ms (mean %.1f, waited %.1f), "
               "render %.1f ms (mean %.1f), write %.1f ms (mean %.1f)",
               static_cast<long long>(totals_.frames), totalMs, totals_.readMs, totals_.readMs / n,
               totals_.waitedMs, totals_.renderMs, totals_.renderMs / n, totals_.writeMs,
               totals_.writeMs / n));
  }

 private:
  // The frame's input and the layer files its values name.
  pipeline::FrameInputs Read(size_t i) {
    const Clock::time_point start = Clock::now();
    pipeline::FrameInputs in;
    // The layers are read beside the input rather than after it: for a
    // still, reading is most of the run before the render.
    std::vector<std::pair<std::string, std::future<pipeline::ReadResult>>> layers;
    for (const std::string& path : runs_.front()->LayerFilesAt(frames_[i])) {
      const bool known = std::any_of(layers.begin(), layers.end(),
                                     [&](const auto& layer) { return layer.first == path; });
      if (!known) {
        layers.emplace_back(path, std::async(std::launch::async, [this, path, i] {
                              return layers_.Get(path, frames_[i], i);
                            }));
      }
    }
    try {
      in.input.world = source_->Read(frames_[i]);
    } catch (...) {
      in.input.error = std::current_exception();
    }
    for (auto& [path, layer] : layers) in.layers.emplace(path, layer.get());
    in.readMs = Ms(Clock::now() - start);
    return in;
  }

  // The frame through one of the effect runs; null when interrupted.
  std::shared_ptr<const render_host::World> Render(size_t i, pipeline::FrameInputs& in,
                                                   core::EffectRun& run, int renderer) {
    const int64_t frame = frames_[i];
    Show(i, renderer);
    core::EffectRun::LayerLookup layers = [&](const std::string& path, int64_t at) {
      if (auto ahead = in.layers.find(path); ahead != in.layers.end()) return ahead->second.Get();
      // A layer the read stage did not foresee.
      const Clock::time_point start = Clock::now();
      std::shared_ptr<const render_host::World> world = layers_.Get(path, at, i).Get();
      in.readMs += Ms(Clock::now() - start);
      return world;
    };
    auto output = std::make_shared<render_host::World>();
    const PF_Err err = run.Render(frame, in.input.Get(), output.get(), layers);
    if (err == PF_Interrupt_CANCEL && media::Interrupted()) return nullptr;
    if (err != PF_Err_NONE) throw RenderFailed(run.FailureText(frame, err));
    if (in.input.world && in.input.world->depth() == render_host::Depth::kFloat &&
        output->depth() != render_host::Depth::kFloat) {
      renderedFloatAs16_ = true;
    }
    progress_.EndRender();
    return output;
  }

  // Renders start about in frame order, on several threads: the progress
  // names the latest started, so that it never goes back.
  void Show(size_t i, int renderer) {
    std::lock_guard<std::mutex> lock(showMutex_);
    if (anyShown_ && i < shownIndex_) return;
    anyShown_ = true;
    shownIndex_ = i;
    shownRenderer_ = renderer;
    progress_.StartFrame(static_cast<int64_t>(i), frames_[i]);
  }

  void Written(size_t i, const pipeline::PendingOutput& output, const pipeline::FrameTimes& t) {
    // In frame order, as with one renderer, whichever renderer finished
    // first: every frame up to this one has been rendered.
    layers_.Forget(i);
    ++written_;
    progress_.EndFrame(static_cast<int64_t>(i), frames_[i], output.name(), t.seconds);
    if (!stats_) return;
    progress_.Note(
        Format("frame %lld: read %.1f ms (waited %.1f ms), render %.1f ms, write %.1f ms",
               static_cast<long long>(frames_[i]), t.readMs, t.waitedMs, t.renderMs, t.writeMs));
    totals_.readMs += t.readMs;
    totals_.waitedMs += t.waitedMs;
    totals_.renderMs += t.renderMs;
    totals_.writeMs += t.writeMs;
    ++totals_.frames;
  }

  const std::vector<int64_t>& frames_;
  std::vector<core::EffectRun*> runs_;
  Progress& progress_;
  std::mutex showMutex_;
  bool anyShown_ = false;
  size_t shownIndex_ = 0;
  std::atomic<int> shownRenderer_{-1};
  bool stats_;
  std::unique_ptr<pipeline::FrameSource> source_;
  std::unique_ptr<pipeline::FrameSink> sink_;
  pipeline::LayerCache layers_;
  int64_t written_ = 0;
  std::atomic<bool> renderedFloatAs16_{false};
  PhaseTotals totals_;
};

// As many frames read ahead as renderers, at least two; as many encoders
// as asked, else one per two cores up to kDefaultWriters; never more than
// the frames or than the source and sink take at once.
pipeline::PipelineSizes PipelineSizesFor(const core::RenderSettings& s, size_t frameCount,
                                         int renderers, const pipeline::FrameSource& source,
                                         const pipeline::FrameSink& sink) {
  const int frames = static_cast<int>(std::min<size_t>(frameCount, 1024));
  int writers = s.writers;
  if (writers == 0) {
    // Half the cores: the render, on all of them, keeps its share while
    // every encoder is busy (more writers only slowed both down).
    writers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1,
                         core::kDefaultWriters);
  }
  pipeline::PipelineSizes sizes;
  sizes.readers = std::clamp(std::min(std::max(core::kReadAhead, renderers), frames - 1), 1,
                             source.concurrency());
  sizes.writers = std::clamp(std::min(writers, frames), 1, sink.concurrency());
  sizes.renderers = renderers;
  return sizes;
}

}  // namespace

namespace {
// What messages name standard input and output by: the path that holds the
// input once read, the format path standard output is encoded as ("-.png").
struct StreamPaths {
  std::string input, output;
};
int Render(const RenderOptions& cli, StreamPaths* streams);
}  // namespace

core::RenderSettings SettingsFromOptions(const RenderOptions& cli, bool needsOutput) {
  // A plug-in named on the command line is the one loaded, never the job's.
  const core::JobModules modules = cli.allowJobModules || cli.Given("plugin")
                                       ? core::JobModules::kAllowed
                                       : core::JobModules::kRefused;
  core::RenderSettings s =
      cli.job ? core::SettingsFromJobFile(*cli.job, modules) : core::RenderSettings();
  // Single values over the job's, and the files they name checked, before
  // the masks and --set values.
  auto apply = [&](bool repeatable) {
    for (const auto& [name, text] : cli.settings) {
      const core::Setting* row = core::FindSetting(name);
      if (row == nullptr) throw core::UsageError("no such setting " + core::Quoted(name));
      if (row->repeatable == repeatable) row->set(s, text, core::FlagName(*row));
    }
  };
  apply(false);
  core::RequireFiles(s, needsOutput);
  // Masks given on the command line replace the job's.
  if (cli.Given("mask")) s.masks.clear();
  apply(true);
  return s;
}

int RenderCommand(const RenderOptions& cli) {
  StreamPaths streams;
  try {
    return Render(cli, &streams);
  } catch (const core::ToolError& e) {
    // Messages name standard input and output as the user gave them, not by
    // the paths that hold them.
    std::string text = e.what();
    const std::string& standardInput = streams.input;
    const std::string held = "'" + standardInput + "'";
    if (!streams.output.empty()) {
      const std::string encoded = core::Quoted(streams.output);
      for (size_t at; (at = text.find(encoded)) != std::string::npos;) {
        text.replace(at, encoded.size(), "'-' (standard output)");
      }
    }
    if (!standardInput.empty()) {
      for (size_t at; (at = text.find(held)) != std::string::npos;) {
        text.replace(at, held.size(), "'-' (standard input)");
      }
      for (size_t at; (at = text.find(standardInput)) != std::string::npos;) {
        text.replace(at, standardInput.size(), "standard input");
      }
    }
    throw core::ToolError(e.exitCode(), text);
  }
}

namespace {

void ApplyMaxPixels(const std::optional<std::string>& maxPixels) {
  if (!maxPixels) return;
  const uint64_t most =
      static_cast<uint64_t>(render_host::kMaxWorldSide) * render_host::kMaxWorldSide;
  uint64_t value = 0;
  const std::string& t = *maxPixels;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || ptr != t.data() + t.size() || value < 1 || value > most) {
    throw core::UsageError("--max-pixels " +
                           core::Quoted(t.size() > 40 ? t.substr(0, 37) + "..." : t) +
                           ": expected a whole number from 1 to " + std::to_string(most));
  }
  core::SetMaxPixels(value);
}

media::MovieColour InputColour(const core::RenderSettings& s) {
  using Matrix = media::MovieColour::Matrix;
  media::MovieColour colour;
  if (s.inputColorspace) {
    colour.matrix = *s.inputColorspace == "bt709"    ? Matrix::kBt709
                    : *s.inputColorspace == "bt2020" ? Matrix::kBt2020
                                                     : Matrix::kBt601;
  }
  if (s.inputRange) colour.fullRange = *s.inputRange == "pc";
  return colour;
}

// A movie input as the command takes it.
struct MovieInput {
  media::ImageHeader layout;
  media::MovieFacts facts;
  std::vector<int64_t> times;  // each frame's timestamp, in facts' time base
  bool variableRate = false;
};

// A movie input is a sequence: every frame of it unless --frames picks, at
// its own rate unless --fps says. Nullopt for image inputs.
std::optional<MovieInput> ReadMovieInput(core::RenderSettings& s) {
  if (!core::IsMovieFile(s.input)) return std::nullopt;
  media::MovieReader movie(s.input, "input", InputColour(s));
  MovieInput in;
  in.layout = media::ImageHeader{movie.width(),    movie.height(), 4,      movie.deep(),
                                 movie.hasAlpha(), movie.grey(),   "movie"};
  in.facts = movie.facts();
  // With --frames, the packets up to the frame after the last (where the
  // last one's span ends) are enough.
  in.times = movie.FrameTimes(s.frames ? s.frames->last + 1 : 0);
  const int64_t count = static_cast<int64_t>(in.times.size());
  const std::string name = "input " + core::Quoted(s.input);
  // A cut file still carries its header's length: the frames past the cut
  // would be missing without a word. Told by time, which a variable rate
  // keeps: the frames read end over half a frame before the header's end.
  const double tb = static_cast<double>(in.facts.timeBaseNum) / in.facts.timeBaseDen;
  const double step =
      count >= 2             ? static_cast<double>(in.times[count - 1] - in.times[count - 2]) * tb
      : in.facts.rateNum > 0 ? static_cast<double>(in.facts.rateDen) / in.facts.rateNum
                             : 0.0;
  const double readSeconds =
      count == 0 ? 0.0 : static_cast<double>(in.times.back() - in.times.front()) * tb + step;
  // Only a read that reached the end tells: a range's read stops past it.
  const bool whole = !s.frames || count <= s.frames->last;
  if (whole && in.facts.headerSeconds > 0.0 && readSeconds + step / 2 < in.facts.headerSeconds) {
    const std::string said =
        (in.facts.headerFrames > 0 ? std::to_string(in.facts.headerFrames) + " frames, "
                                   : std::string()) +
        Format("%.2f s", in.facts.headerSeconds);
    const std::string read = std::to_string(count) + Format(" (%.2f s)", readSeconds);
    if (count == 0 || !s.frames || s.frames->last > count) {
      throw core::Failure(
          name + ": the movie is cut short: its header says " + said + ", only " + read +
          " can be read (the file is truncated)" +
          (count > 0 ? "; render those with --frames 1-" + std::to_string(count) : std::string()));
    }
    core::PrintWarning(name + ": the movie is cut short: its header says " + said + ", only " +
                       read + " can be read; frames " + std::to_string(s.frames->first) + "-" +
                       std::to_string(s.frames->last) + " are among them");
  }
  if (count == 0) throw core::Failure(name + ": the movie holds no frames");
  if (!s.frames) s.frames = core::FrameRange{1, count};
  // Variable rate: the steps between timestamps differ by more than rounding.
  for (size_t i = 2; i < in.times.size(); ++i) {
    const int64_t a = in.times[i - 1] - in.times[i - 2], b = in.times[i] - in.times[i - 1];
    if (std::abs(a - b) > 1) in.variableRate = true;
  }
  if (!s.fpsGiven && in.facts.rateNum > 0) {
    s.fpsNum = in.facts.rateNum;
    s.fpsDen = in.facts.rateDen;
  }
  return in;
}

// "-.png" for standard output in --format's format; empty for files.
std::string StreamFormatPath(const RenderOptions& cli, const core::RenderSettings& s) {
  if (!core::IsStandardStream(s.output)) {
    if (cli.format) {
      throw core::UsageError("--format " + core::Quoted(*cli.format) +
                             ": only -o - (standard output) takes a " +
                             "format; a file's extension names its own");
    }
    return {};
  }
  std::string f = cli.format.value_or("png");
  std::transform(f.begin(), f.end(), f.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string path = "-." + f;
  if (!media::OutputFormatFor(path)) {
    throw core::UsageError("--format " + core::Quoted(*cli.format) +
                           ": standard output takes png, tif, exr or jpg");
  }
  return path;
}

// --compression for images, --codec for movies.
media::EncodeOptions EncodingFor(const core::RenderSettings& s,
                                 const std::string& streamFormatPath) {
  const bool movieOut = core::IsMovieFile(s.output);
  if (movieOut && s.compression) {
    throw core::UsageError("--compression " + core::Quoted(*s.compression) +
                           ": a movie output's compression is its encoder: choose it with --codec");
  }
  if (!movieOut && s.codec) {
    throw core::UsageError("--codec " + core::Quoted(*s.codec) + ": only a movie output (" +
                           media::MovieExtensions() + ") takes an encoder; output " +
                           core::Quoted(s.output) + " is an image");
  }
  if (!s.compression) return media::EncodeOptions{};
  return media::ParseCompression(
      *media::OutputFormatFor(streamFormatPath.empty() ? s.output : streamFormatPath),
      *s.compression, "--compression");
}

// Frames rendered at once when not asked: one instance on every core
// leaves cores idle while the serial parts of each frame run (frame setup,
// the walk along a path before an effect's pixels, the last chunks of each
// pass), the more so the smaller the frame; instances with a share of the
// threads each keep them busy, at the cost of a frame's memory each.
int RenderersFor(const core::RenderSettings& s, const core::EffectRun& run, int64_t pixels,
                 int threads, size_t frames) {
  const int most = static_cast<int>(std::min<size_t>(frames, core::kMaxRenderers));
  if (s.renderers > 0) return std::clamp(s.renderers, 1, std::max(most, 1));
  if (threads == 1 || most < 2) return 1;
  const int cores = threads > 0 ? threads : AvailableThreads();
  // A path followed is walked on one thread before the pixels.
  const std::vector<render_host::ParamInfo>& params = run.instance().params();
  const bool walksPath =
      !run.instance().masks().empty() &&
      std::any_of(params.begin(), params.end(),
                  [](const render_host::ParamInfo& p) { return p.type == PF_Param_PATH; });
  // Threads an instance keeps busy: one per so many pixels of the frame,
  // fewer when a serial walk comes first.
  const int64_t pixelsPerThread = walksPath ? kPathPixelsPerThread : kPixelsPerThread;
  const int perInstance = static_cast<int>(std::clamp<int64_t>(pixels / pixelsPerThread, 1, cores));
  return std::clamp(cores / perInstance, 1, most);
}

std::unique_ptr<pipeline::FrameSource> SourceFor(const core::RenderSettings& s,
                                                 render_host::Depth depth) {
  if (core::IsMovieFile(s.input))
    return std::make_unique<pipeline::MovieFileSource>(s.input, depth, "input", InputColour(s));
  return std::make_unique<pipeline::ImageFileSource>(s.input, depth, "input");
}

// The seconds of the movie input's clock from frame `first`'s start to the
// end of frame `last`.
std::pair<double, double> Span(const MovieInput& input, int64_t first, int64_t last, double fps) {
  const std::vector<int64_t>& times = input.times;
  const auto at = [&](int64_t frame) {
    return static_cast<double>(times[static_cast<size_t>(
               std::clamp<int64_t>(frame, 1, static_cast<int64_t>(times.size())) - 1)]) *
           input.facts.timeBaseNum / input.facts.timeBaseDen;
  };
  const double end =
      last < static_cast<int64_t>(times.size()) ? at(last + 1) : at(last) + 1.0 / fps;
  return {at(first), end};
}

// A movie output's settings: a movie input's timestamps kept when its rate
// varies, and its audio over the span of the frames rendered, unless the
// user said otherwise.
media::MovieSettings MovieOutputSettings(const core::RenderSettings& s,
                                         const std::vector<int64_t>& frames,
                                         const std::optional<MovieInput>& input) {
  media::MovieSettings movie;
  movie.codec = s.codec;
  movie.fpsNum = s.fpsNum;
  movie.fpsDen = s.fpsDen;
  if (!input) return movie;
  const std::vector<int64_t>& times = input->times;
  const auto at = [&](int64_t frame) {
    return times[static_cast<size_t>(
        std::clamp<int64_t>(frame, 1, static_cast<int64_t>(times.size())) - 1)];
  };
  const bool inOrder = std::is_sorted(frames.begin(), frames.end()) &&
                       std::adjacent_find(frames.begin(), frames.end()) == frames.end();
  if (input->variableRate && !s.fpsGiven && inOrder) {
    for (int64_t f : frames) movie.times.push_back(at(f) - at(frames.front()));
    movie.timeBaseNum = input->facts.timeBaseNum;
    movie.timeBaseDen = input->facts.timeBaseDen;
  }
  if (!input->facts.audio || !s.audio) return movie;
  const std::string name = "input " + core::Quoted(s.input);
  const bool ownRate = input->facts.rateNum == 0 || uint64_t{s.fpsNum} * input->facts.rateDen ==
                                                        uint64_t{input->facts.rateNum} * s.fpsDen;
  if (!inOrder || (!ownRate && movie.times.empty())) {
    core::PrintWarning(name + ": its audio is not kept: " +
                       (inOrder ? "--fps changes the movie's speed" : "the frames are reordered") +
                       " (--no-audio says so without this warning)");
    return movie;
  }
  movie.audioFrom = s.input;
  std::tie(movie.audioStart, movie.audioEnd) = Span(*input, frames.front(), frames.back(), s.fps());
  return movie;
}

std::unique_ptr<pipeline::FrameSink> SinkFor(const core::RenderSettings& s,
                                             const std::vector<int64_t>& frames,
                                             const media::EncodeOptions& encoding,
                                             const std::string& streamFormatPath,
                                             const std::optional<MovieInput>& input) {
  if (!core::IsMovieFile(s.output)) {
    if (input && input->facts.audio && s.audio) {
      core::PrintWarning("input " + core::Quoted(s.input) +
                         ": its audio is not kept: the output is images, not a movie");
    }
    return std::make_unique<pipeline::ImageFileSink>(s.output, encoding, streamFormatPath);
  }
  return std::make_unique<pipeline::MovieFileSink>(s.output, MovieOutputSettings(s, frames, input),
                                                   frames.size());
}

// "wrote o.mkv (25 frames, 1.04 s at 24 fps)", once the movie is in place.
std::string MovieWrittenLine(const core::RenderSettings& s, size_t frames,
                             const std::optional<MovieInput>& input,
                             const std::vector<int64_t>& frameList) {
  double seconds = static_cast<double>(frames) / s.fps();
  const bool variable = input && input->variableRate && !s.fpsGiven;
  if (variable) {
    const auto [start, end] = Span(*input, frameList.front(), frameList.back(), s.fps());
    seconds = end - start;
  }
  const std::string rate = s.fpsDen == 1 ? std::to_string(s.fpsNum) : Format("%.3f", s.fps());
  return Format("wrote %s (%zu %s, %.2f s at %s fps%s)", s.output.c_str(), frames,
                frames == 1 ? "frame" : "frames", seconds, rate.c_str(),
                variable ? ", variable" : "");
}

// Float files' values outside 0..1, clamped as they were read, and float
// renders' values clamped as they were written.
void WarnOfClampedPixels(const core::RenderSettings& s, size_t frames,
                         const pipeline::FrameSource& source, const pipeline::LayerCache& layers,
                         const pipeline::FrameSink& sink) {
  const auto* images = dynamic_cast<const pipeline::ImageFileSource*>(&source);
  if (images && images->clampedPixels() > 0) {
    const int64_t n = images->clampedPixels(), f = images->clampedFrames();
    core::PrintWarning("input " + core::Quoted(s.input) + ": " + std::to_string(n) +
                       (n == 1 ? " pixel had values" : " pixels had values") +
                       " outside 0..1 (high dynamic range or out of gamut)" +
                       (frames > 1 ? " in " + std::to_string(f) + (f == 1 ? " frame" : " frames")
                                   : std::string()) +
                       ", clamped to 0..1: the 8- and 16-bit worlds hold no more");
  }
  if (layers.clampedPixels() > 0) {
    const int64_t n = layers.clampedPixels(), f = layers.clampedFiles();
    core::PrintWarning("layer files: " + std::to_string(n) +
                       (n == 1 ? " pixel had values" : " pixels had values") +
                       " outside 0..1 (high dynamic range or out of gamut) in " +
                       std::to_string(f) + (f == 1 ? " file" : " files") +
                       ", clamped to 0..1: the 8- and 16-bit worlds hold no more");
  }
  const auto* files = dynamic_cast<const pipeline::ImageFileSink*>(&sink);
  if (files && files->clampedPixels() > 0) {
    const int64_t n = files->clampedPixels(), f = files->clampedFrames();
    core::PrintWarning("output " + core::Quoted(s.output) + ": " + std::to_string(n) +
                       (n == 1 ? " pixel of the float render had values"
                               : " pixels of the float render had values") +
                       " outside 0..1" +
                       (frames > 1 ? " in " + std::to_string(f) + (f == 1 ? " frame" : " frames")
                                   : std::string()) +
                       ", clamped to 0..1: PNG and JPEG hold no floats");
  }
}

// The exit code of a run stopped by a signal, said with what was written.
int ReportInterrupted(const core::RenderSettings& s, int64_t written, size_t frames) {
  const bool all = written == static_cast<int64_t>(frames);
  if (core::IsMovieFile(s.output) && !all) {
    core::PrintError(std::string("interrupted by ") + media::InterruptName() + ": the movie " +
                     core::Quoted(s.output) + " was not written (" + std::to_string(written) +
                     " of " + std::to_string(frames) + " frames had been encoded)");
    return media::InterruptExitCode();
  }
  core::PrintError(std::string("interrupted by ") + media::InterruptName() + ": " +
                   std::to_string(written) + " of " + std::to_string(frames) + " frames written" +
                   (all ? "" : "; the frames after them were not"));
  return media::InterruptExitCode();
}

// The frames through the pipeline, one renderer per run; the exit code.
int RunFrames(const RenderOptions& cli, const core::RenderSettings& s,
              const std::vector<int64_t>& frames,
              const std::vector<std::unique_ptr<core::EffectRun>>& runs, render_host::Depth depth,
              const media::EncodeOptions& encoding, const std::string& streamFormatPath,
              const std::optional<MovieInput>& movieInput) {
  const ProgressMode mode = ChooseProgressMode(cli.quiet);
  Progress progress(mode, static_cast<int64_t>(frames.size()));
  media::InstallInterruptHandler();
  std::vector<core::EffectRun*> renderers;
  std::vector<render_host::EffectInstance*> instances;
  for (const std::unique_ptr<core::EffectRun>& run : runs) {
    renderers.push_back(run.get());
    instances.push_back(&run->instance());
  }
  CommandStages command(frames, renderers, depth, SourceFor(s, depth),
                        SinkFor(s, frames, encoding, streamFormatPath, movieInput), progress,
                        cli.stats);
  for (size_t r = 0; r < runs.size(); ++r) {
    runs[r]->instance().SetProgressCallback([&command, r](int64_t done, int64_t total) {
      command.Update(static_cast<int>(r), done, total);
    });
  }
  const pipeline::PipelineSizes sizes = PipelineSizesFor(
      s, frames.size(), static_cast<int>(runs.size()), command.source(), command.sink());

  pipeline::PipelineResult result;
  const Clock::time_point renderStart = Clock::now();
  try {
    Watcher watcher(instances, progress);
    result = pipeline::RunPipeline(frames.size(), command.Stages(), sizes);
  } catch (const RenderFailed& e) {
    progress.Finish();
    const int64_t written = command.written();
    throw core::Failure(
        e.what() +
        (core::IsMovieFile(s.output) ? "; the movie " + core::Quoted(s.output) + " was not written"
         : written ? "; the " + std::to_string(written) + " frames before it were written"
                   : std::string("; nothing was written")));
  } catch (...) {
    progress.Finish();
    throw;
  }
  if (cli.stats) command.NoteTotals(Ms(Clock::now() - renderStart));
  progress.Finish();
  WarnOfClampedPixels(s, frames.size(), command.source(), command.layers(), command.sink());
  if (command.renderedFloatAs16()) {
    core::PrintWarning(core::PluginDisplayName(core::ResolvePlugin(s.plugin)) +
                       " renders no float worlds: the float input was rendered at 16 bits, "
                       "its values clamped to 0..1");
  }
  // Also when the signal came during the last frame's write, which was let
  // finish: the run was still interrupted.
  if (result.stopped || media::Interrupted())
    return ReportInterrupted(s, command.written(), frames.size());
  if (core::IsMovieFile(s.output) && mode != ProgressMode::kQuiet) {
    progress.Note(MovieWrittenLine(s, frames.size(), movieInput, frames));
  }
  return core::kExitOk;
}

int Render(const RenderOptions& cli, StreamPaths* streams) {
  core::RenderSettings s = SettingsFromOptions(cli, true);
  ApplyMaxPixels(cli.maxPixels);
  if (SelectsManyStills(s.input)) return RenderStills(cli, s);
  s.output = OutputNamedByInput(s.output, s.input);
  const std::optional<MovieInput> movieInput = ReadMovieInput(s);
  const std::vector<int64_t> frames = core::FrameList(s);
  CheckOutput(s.output, frames);
  const std::string streamFormatPath = StreamFormatPath(cli, s);
  streams->output = streamFormatPath;
  if (core::IsStandardStream(s.input)) streams->input = s.input = media::StandardInputAsFile();
  media::EncodeOptions encoding = EncodingFor(s, streamFormatPath);

  std::vector<std::unique_ptr<core::EffectRun>> runs;
  runs.push_back(OpenRun(s, true));
  const core::EffectRun* run = runs.front().get();
  std::vector<std::string> inputs = run->maskFiles();
  if (!s.jobFile.empty()) inputs.insert(inputs.begin(), s.jobFile);
  CheckInputsAndOutputs(s, frames, run->layerFiles(), std::move(inputs));

  const media::ImageHeader inputLayout =
      movieInput ? movieInput->layout
                 : media::ReadImageHeader(core::AtFrame(s.input, frames.front()), "input");
  // Movies are encoded from 8 or 16 bits: a float input renders at 16 into one.
  const render_host::Depth natural = media::NaturalDepth(inputLayout);
  const render_host::Depth depth =
      s.depth ? *s.depth
      : natural == render_host::Depth::kFloat && core::IsMovieFile(s.output)
          ? render_host::Depth::k16
          : natural;
  encoding.inputAlpha = inputLayout.alpha;
  encoding.inputGrey = inputLayout.grey;
  encoding.exrFloat = s.depth == render_host::Depth::kFloat || inputLayout.floatBits == 32;
  if (depth == render_host::Depth::kFloat && core::IsMovieFile(s.output)) {
    throw core::UsageError("--depth 32: the movie " + core::Quoted(s.output) +
                           " is encoded from 8 or 16 bits; render float into image files "
                           "(.exr, .tif) or use --depth 16");
  }
  const int threads = UsableThreads(s.threads);
  const int64_t pixels =
      int64_t{inputLayout.width} * inputLayout.height / s.downsample / s.downsample;
  const int renderers = RenderersFor(s, *run, pixels, threads, frames.size());
  while (static_cast<int>(runs.size()) < renderers) runs.push_back(OpenRun(s, false));
  // --threads is shared out: the first runs get one more when it does not
  // divide (every count renders the same bits).
  const int cores = threads > 0 ? threads : AvailableThreads();
  for (int r = 0; r < renderers; ++r) {
    runs[static_cast<size_t>(r)]->instance().SetThreads(
        renderers == 1 ? threads : std::max(1, cores / renderers + (r < cores % renderers)));
  }
  if (threads > 0) {
    // The encoders' own threads (OpenEXR's blocks, TIFF's strips) follow
    // --threads too, so that --threads 1 keeps the whole command on few cores.
    media::SetCodecThreads(threads);
  }
  return RunFrames(cli, s, frames, runs, depth, encoding, streamFormatPath, movieInput);
}

}  // namespace

}  // namespace cli
