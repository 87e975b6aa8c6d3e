// `fxhost render`: one effect instance, the input (a still or a sequence),
// masks, parameter tracks, then frame by frame: read, render, write
// atomically.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>

#include "fxhost/atomic_output.h"
#include "fxhost/commands.h"
#include "fxhost/core/frames.h"
#include "fxhost/core/job_file.h"
#include "fxhost/core/keyframes.h"
#include "fxhost/core/mask_files.h"
#include "fxhost/core/parse_error.h"
#include "fxhost/core/text.h"
#include "fxhost/core/value_parse.h"
#include "fxhost/image_file.h"
#include "fxhost/messages.h"
#include "fxhost/plugin_search.h"
#include "fxhost/progress.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"

namespace fxhost {

namespace fs = std::filesystem;

namespace {

// The text arrives by value, so the copy is changed and returned. The lambda takes unsigned char
// because std::tolower is undefined for negative values, which a plain char can hold for bytes
// above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A value and where it came from, for messages: "--depth" or
// "job file 'a.json': depth".
struct Given {
  std::string text;
  std::string source;
};

// What the command line and the job file come to once merged, with defaults for what neither
// gives. An empty depth means the depth of the first input frame, and empty frames means a single
// frame numbered 0.
struct Settings {
  std::string plugin, input, output;
  std::string jobFile;  // empty without --job
  std::optional<fx::Depth> depth;
  bool highQuality = true;
  uint32_t downsample = 1;
  PF_RationalScale pixelAspect{1, 1};
  int threads = 0;
  std::optional<fxcli::FrameRange> frames;
  uint32_t fpsNum = 24, fpsDen = 1;
  std::vector<std::string> masks;
  struct Track {
    fxcli::ParamTrack track;
    std::string source;
    // Decides whether relative layer paths in the track's keys are taken from the job file's
    // folder. RenderCommand does that later, once it knows which parameters are layers.
    bool fromJob = false;
  };
  std::vector<Track> tracks;
};

// The command line wins over the job file. The source is kept with the text so that a later error
// names the place the user has to correct; nullopt leaves the default in Settings.
std::optional<Given> Pick(const std::optional<std::string>& cli, const char* flag,
                          const std::optional<std::string>& job, const std::string& jobName,
                          const char* key) {
  if (cli) return Given{*cli, flag};
  if (job) return Given{*job, jobName + ": \"" + key + "\""};
  return std::nullopt;
}

// Wraps a parse error of `given` with the option or job field it came from.
template <typename F>
auto Parsing(const Given& given, F parse) -> decltype(parse(given.text)) {
  try {
    return parse(given.text);
  } catch (const ToolError&) {
    // A ToolError goes on unchanged; other exceptions are rewritten with the source and the text
    // in front.
    throw;
  } catch (const std::exception& e) {
    throw UsageError(given.source + " " + Quoted(given.text) + ": " + e.what());
  }
}

// The text must be a number from its first character to its last: from_chars takes no leading
// space or plus sign, and the ptr check refuses a rest, as in "8x". Empty and overflowing text
// come back as an error code and give the same message.
int ParseInt(const Given& given, int min, int max) {
  int value = 0;
  const char* begin = given.text.data();
  const char* end = begin + given.text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) {
    throw UsageError(given.source + " " + Quoted(given.text) + ": expected a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

// Merges the options and the job file into Settings, checking the form of the values but not
// whether plug-in, pictures or parameters exist. Paths from the command line stay relative to the
// current folder, while those from the job go through fromJob.
Settings Gather(const RenderOptions& cli) {
  Settings s;
  fxcli::Job job;
  std::string jobName;
  fs::path jobDir;
  if (cli.job) {
    if (!fs::exists(*cli.job)) throw Failure("job file " + Quoted(*cli.job) + ": no such file");
    job = fxcli::ReadJobFile(*cli.job);
    s.jobFile = *cli.job;
    jobName = "job file " + Quoted(*cli.job);
    jobDir = fs::path(*cli.job).parent_path();
  }
  // Files named in a job file are relative to the job file's folder, so that
  // a folder of job and pictures can be moved as a whole.
  auto fromJob = [&](const std::string& path) {
    // With the job "jobs/a.json", "in.png" becomes "jobs/in.png" and "../in.png" becomes "in.png".
    // A job file named without a folder leaves jobDir empty, and its paths stay as they are.
    if (path.empty() || fs::path(path).is_absolute() || jobDir.empty()) return path;
    return (jobDir / path).lexically_normal().string();
  };
  auto isPath = [](const std::string& p) { return p.find('/') != std::string::npos; };

  if (cli.plugin) {
    s.plugin = *cli.plugin;
  } else {
    // A plug-in without a slash is a name to look up, not a file, so the job's folder must not be
    // put in front of it.
    s.plugin = isPath(job.plugin) ? fromJob(job.plugin) : job.plugin;
  }
  s.input = cli.input ? *cli.input : fromJob(job.input);
  s.output = cli.output ? *cli.output : fromJob(job.output);
  if (s.plugin.empty()) {
    throw UsageError("no plug-in given: name one (`fxhost list` shows them) or give --job");
  }
  if (s.input.empty()) throw UsageError("no input given: use -i INPUT");
  if (s.output.empty()) throw UsageError("no output given: use -o OUTPUT");

  // Numbers from the job are turned back into text so that they pass the same checks, with the
  // same messages, as the command line's.
  auto toText = [](const std::optional<int>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return std::to_string(*v);
  };
  if (auto g = Pick(cli.depth, "--depth", toText(job.depth), jobName, "depth")) {
    if (g->text == "8") {
      s.depth = fx::Depth::k8;
    } else if (g->text == "16") {
      s.depth = fx::Depth::k16;
    } else {
      throw UsageError(g->source + " " + Quoted(g->text) + ": the depth is 8 or 16");
    }
  }
  if (auto g = Pick(cli.quality, "--quality", job.quality, jobName, "quality")) {
    const std::string q = Lower(g->text);
    if (q != "high" && q != "low") {
      throw UsageError(g->source + " " + Quoted(g->text) + ": the quality is high or low");
    }
    s.highQuality = q == "high";
  }
  if (auto g = Pick(cli.resolution, "--resolution", job.resolution, jobName, "resolution")) {
    static const std::map<std::string, uint32_t> kScales{
        {"full", 1}, {"half", 2}, {"third", 3}, {"quarter", 4}};
    auto it = kScales.find(Lower(g->text));
    if (it == kScales.end()) {
      throw UsageError(g->source + " " + Quoted(g->text) +
                       ": the resolution is full, half, third or quarter");
    }
    s.downsample = it->second;
  }
  if (auto g = Pick(cli.pixelAspect, "--pixel-aspect", job.pixelAspect, jobName, "pixelAspect")) {
    auto [num, den] = Parsing(*g, [](const std::string& t) { return fxcli::ParseRate(t); });
    // The scale's numerator is signed and the parsed one is not, so a value above INT32_MAX would
    // turn negative in the cast below.
    if (num > static_cast<uint32_t>(INT32_MAX)) {
      throw UsageError(g->source + " " + Quoted(g->text) + ": the numerator is too large");
    }
    s.pixelAspect = {static_cast<int32_t>(num), den};
  }
  if (auto g = Pick(cli.threads, "--threads", toText(job.threads), jobName, "threads")) {
    s.threads = ParseInt(*g, 0, 1024);
  }
  if (auto g = Pick(cli.frames, "--frames", job.frames, jobName, "frames")) {
    s.frames = Parsing(*g, [](const std::string& t) { return fxcli::ParseFrameRange(t); });
  }
  if (auto g = Pick(cli.fps, "--fps", job.fps, jobName, "fps")) {
    auto [num, den] = Parsing(*g, [](const std::string& t) { return fxcli::ParseRate(t); });
    s.fpsNum = num;
    s.fpsDen = den;
  }

  // Masks on the command line replace the job's whole list instead of adding to it, because
  // parameters refer to masks by their position.
  if (!cli.masks.empty()) {
    s.masks = cli.masks;
  } else {
    for (const std::string& maskText : job.masks) {
      // The mark "@" stands before a file name, so it is taken off, the path moved to the job's
      // folder, and the mark put back: "@m.txt" in "jobs/a.json" becomes "@jobs/m.txt". Other text
      // is the mask itself and is passed on as written.
      s.masks.push_back(!maskText.empty() && maskText[0] == '@' ? "@" + fromJob(maskText.substr(1)) : maskText);
    }
  }

  // The job's tracks must come before those of --set: RenderCommand lets a later track replace an
  // earlier one of the same parameter.
  for (const fxcli::ParamTrack& track : job.params) {
    s.tracks.push_back({track, jobName + ": parameter " + Quoted(track.name), true});
  }
  for (const std::string& set : cli.sets) {
    // The first equals sign splits, so a value may hold more of them: "A=b=c" sets A to "b=c". An
    // empty name is refused here, an empty value is not.
    const size_t eq = set.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw UsageError("--set " + Quoted(set) +
                       ": expected NAME=VALUE, e.g. --set \"Displacement Amount=20\"");
    }
    fxcli::ParamTrack track;
    track.name = set.substr(0, eq);
    // A fixed value becomes a track with a single key, so --set and the job's keyframes take the
    // same way through the rest of the code.
    track.keys.push_back({0.0, set.substr(eq + 1), ""});
    s.tracks.push_back({track, "--set " + Quoted(set), false});
  }
  return s;
}

// A path without a pattern comes back unchanged for whatever frame, which is how a still serves a
// whole sequence.
std::string AtFrame(const std::string& path, int64_t frame) {
  return fxcli::HasFramePattern(path) ? fxcli::FormatFramePath(path, frame) : path;
}

// These two words, in upper or lower case, are layer values that name no file, so they must not be
// joined to a folder or read ahead.
bool IsSelfOrNone(const std::string& value) {
  const std::string v = Lower(value);
  return v == "self" || v == "none";
}

// Without --frames the one frame rendered is number 0, hence the "0".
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
  // The search goes on after the first gap because the message gives the count too: with frames 1
  // to 5 and only the third missing, it names frame 3 and says 4 of 5 match.
  std::optional<int64_t> firstMissing;
  size_t found = 0;
  for (int64_t f : frames) {
    std::error_code ec;
    // With an error code, a file that cannot be examined counts as missing instead of throwing.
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
  // One of the two is set: ReadCatching fills world when the read succeeds and error when it
  // throws.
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
  double readMs = 0.0;                        // time spent reading them
};

FrameFiles ReadFrameFiles(const std::string& input, const std::vector<std::string>& layers,
                          fx::Depth depth) {
  const Clock::time_point start = Clock::now();
  FrameFiles files;
  files.input = ReadCatching(input, depth, "input");
  for (const std::string& path : layers) {
    // The count comes first because emplace's argument would be worked out, and the file read,
    // even for a path already in the map. Two parameters naming the same file thus share one read.
    if (files.layers.count(path) == 0) files.layers.emplace(path, ReadCatching(path, depth, "layer"));
  }
  files.readMs = Ms(Clock::now() - start);
  return files;
}

// A frame's output, written while the next frame renders.
struct Written {
  std::string target;
  double writeMs = 0.0;
};

// Runs as a rule on a thread of its own. Commit comes last, so an exception from WriteImage skips
// it and the unfinished picture does not become the target.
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

// The values go to snprintf as they are, so their types must match the format. Text beyond 255
// characters is cut off.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

// Everything that can be checked beforehand is checked before the first frame, so that a mistake
// does not surface halfway through a long run. The loop then overlaps three steps: while frame 5
// renders, frame 4 is being written and the files of frame 6 are being read. Errors leave as
// exceptions; the return value tells a full run from an interrupted one.
int RenderCommand(const RenderOptions& cli) {
  Settings s = Gather(cli);
  const fs::path jobDir = s.jobFile.empty() ? fs::path() : fs::path(s.jobFile).parent_path();

  // Frames and outputs.
  std::vector<int64_t> frames;
  if (s.frames) {
    if (s.frames->last < s.frames->first) {
      throw UsageError("--frames: the last frame comes before the first");
    }
    // Tested before the list is filled, so a mistyped range cannot use up memory. Both ends count:
    // a difference of 999999 is exactly a million frames and still passes.
    if (s.frames->last - s.frames->first >= 1000000) {
      throw UsageError("--frames " + RangeText(s.frames) + ": more than a million frames");
    }
    for (int64_t f = s.frames->first; f <= s.frames->last; ++f) frames.push_back(f);
  } else {
    for (const std::string* p : {&s.input, &s.output}) {
      if (fxcli::HasFramePattern(*p)) {
        throw UsageError(Quoted(*p) +
                         " has a frame number pattern; give the frames with --frames A-B");
      }
    }
    frames.push_back(0);
  }
  // Several frames under one name would overwrite each other. The input needs no pattern here, as
  // a still may feed all frames.
  if (frames.size() > 1 && !fxcli::HasFramePattern(s.output)) {
    throw UsageError("output " + Quoted(s.output) + " has no frame number pattern such as %04d, " +
                     "but --frames " + RangeText(s.frames) + " makes " +
                     std::to_string(frames.size()) + " frames");
  }
  if (!OutputFormatFor(s.output)) {
    throw UsageError("output " + Quoted(s.output) + ": unknown image format; use one of " +
                     OutputExtensions());
  }
  {
    fs::path folder = fs::path(s.output).parent_path();
    std::error_code ec;
    // An empty folder means the current one and is not tested. A folder that cannot be examined is
    // reported as not existing.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
      throw Failure("output " + Quoted(s.output) + ": the folder " + Quoted(folder.string()) +
                    " does not exist");
    }
  }

  const std::string pluginName = PluginDisplayName(ResolvePlugin(s.plugin));
  std::unique_ptr<fx::EffectInstance> instance = OpenPlugin(s.plugin);

  // Masks first: path parameters refer to them by number.
  const double fps = static_cast<double>(s.fpsNum) / s.fpsDen;
  std::vector<std::string> inputs;  // files read, to refuse writing over one
  if (!s.jobFile.empty()) inputs.push_back(s.jobFile);
  int maskNumber = 1;
  for (const std::string& maskText : s.masks) {
    // Long mask text is cut to 57 characters and three dots, 60 in all, to keep the message
    // readable.
    const std::string label = "--mask " + Quoted(maskText.size() > 60 ? maskText.substr(0, 57) + "..." : maskText);
    if (!maskText.empty() && maskText[0] == '@') {
      const std::string file = maskText.substr(1);
      if (!fs::exists(file)) throw Failure("mask file " + Quoted(file) + ": no such file");
      // Listed with the inputs so that the output cannot replace the mask file.
      inputs.push_back(file);
    }
    std::vector<fx::Mask> masks;
    try {
      masks = fxcli::LoadMasks(maskText, fps);
    } catch (const ToolError&) {
      throw;
    } catch (const std::exception& e) {
      throw UsageError(label + ": " + e.what());
    }
    if (masks.empty()) throw UsageError(label + ": holds no mask");
    for (fx::Mask& mask : masks) {
      try {
        instance->AddMask(std::move(mask));
      } catch (const std::exception& e) {
        throw UsageError(label + ", mask " + std::to_string(maskNumber) + ": " + e.what());
      }
      // Counts on across all mask texts, as one text may hold several masks: if the first holds
      // two, the next text begins with mask 3.
      ++maskNumber;
    }
  }

  // Parameter tracks, by their registered names; --set replaces a job's
  // track of the same parameter.
  struct Resolved {
    fxcli::ParamTrack track;
    const fx::ParamInfo* info;
    std::string source;
  };
  std::vector<Resolved> tracks;
  for (Settings::Track& t : s.tracks) {
    const fx::ParamInfo* info = nullptr;
    try {
      info = &fxcli::FindParam(*instance, t.track.name);
    } catch (const std::exception& e) {
      throw UsageError(t.source + ": " + e.what());
    }
    // Only now is the parameter's type known, so layer paths could not be moved to the job's
    // folder in Gather. Values from --set are left alone, being relative to the current folder.
    if (t.fromJob && info->type == PF_Param_LAYER) {
      for (fxcli::Keyframe& key : t.track.keys) {
        if (!IsSelfOrNone(key.value) && !fs::path(key.value).is_absolute() && !jobDir.empty()) {
          key.value = (jobDir / key.value).lexically_normal().string();
        }
      }
    }
    // Compared by index, not by the name given, since it is the parameter found that matters. The
    // later track takes the earlier one's place in the list.
    auto same = std::find_if(tracks.begin(), tracks.end(),
                             [&](const Resolved& r) { return r.info->index == info->index; });
    if (same != tracks.end()) {
      *same = {t.track, info, t.source};
    } else {
      tracks.push_back({t.track, info, t.source});
    }
  }

  // Every value once, before any frame is rendered, so that a bad value
  // fails at once; layer files are only noted here.
  std::vector<std::string> layerFiles;
  {
    // Stands in for the layer pictures, so that values can be tried without reading files. What
    // this pass sets on the instance is set again for each frame in the loop.
    auto placeholder = std::make_shared<const fx::World>(1, 1, fx::Depth::k8);
    fxcli::LayerLoader noting = [&](const std::string& file) {
      layerFiles.push_back(file);
      return placeholder;
    };
    // Warnings are gathered in this pass alone; the frame loop passes nullptr, or the same ones
    // would return with each frame.
    std::vector<std::string> warnings;
    for (const Resolved& r : tracks) {
      for (const fxcli::Keyframe& key : r.track.keys) {
        try {
          fxcli::ApplyParamValue(*instance, *r.info, key.value, noting, &warnings);
        } catch (const ToolError&) {
          throw;
        } catch (const std::exception& e) {
          throw UsageError(r.source + ": " + e.what());
        }
      }
    }
    // Several keys can give the same warning, which is shown once.
    std::set<std::string> shown;
    for (const std::string& w : warnings) {
      if (shown.insert(w).second) PrintWarning(w);
    }
  }

  // Inputs must exist and no output may overwrite one of them.
  CheckFramesExist(s.input, "input", frames, s.frames);
  for (const std::string& layer : layerFiles) CheckFramesExist(layer, "layer", frames, s.frames);
  for (int64_t f : frames) {
    inputs.push_back(AtFrame(s.input, f));
    for (const std::string& layer : layerFiles) inputs.push_back(AtFrame(layer, f));
  }
  std::map<std::string, std::string> inputByCanonical;
  // Compared by canonical path, so that another spelling of the same file is found too; the name
  // as given is kept for the message.
  for (const std::string& in : inputs) inputByCanonical.emplace(CanonicalPath(in), in);
  // Each output is held against the inputs of all frames, not just its own. With the still
  // "seq_0003.png" as input, output "seq_%04d.png" and frames 1 to 5, frame 3 would overwrite the
  // input, and the run is refused before frame 1.
  for (int64_t f : frames) {
    const std::string out = AtFrame(s.output, f);
    auto hit = inputByCanonical.find(CanonicalPath(out));
    if (hit != inputByCanonical.end()) {
      throw UsageError("output " + Quoted(out) + " is the input file " + Quoted(hit->second) +
                       "; choose another output");
    }
  }

  // One depth holds for the whole run, input and layers alike. Without a setting, the header of
  // the first frame's input decides, even if later files differ.
  const fx::Depth depth =
      s.depth ? *s.depth
              : (ReadImageHeader(AtFrame(s.input, frames.front()), "input").deep ? fx::Depth::k16
                                                                                  : fx::Depth::k8);

  instance->SetQuality(s.highQuality);
  // The scale is a fraction, the same across and down: "third" gives 1/3.
  instance->SetDownsample({1, s.downsample}, {1, s.downsample});
  instance->SetPixelAspect(s.pixelAspect);
  instance->SetThreads(s.threads);

  Progress progress(ChooseProgressMode(cli.quiet), static_cast<int64_t>(frames.size()));
  instance->SetProgressCallback([&progress](int64_t done, int64_t total) {
    progress.Update(done, total);
  });
  InstallInterruptHandler();

  // Layers by file, kept from one frame to the next so that a still serves
  // every frame without being read again.
  int64_t currentFrame = frames.front();
  // The cache holds the layers of the frame before, and used those of the current one. Once a
  // frame's parameters are set, used becomes the cache, so a layer the frame did not name is
  // dropped and a long layer sequence does not pile up in memory.
  std::map<std::string, std::shared_ptr<const fx::World>> cache, used;
  FrameFiles current;         // the frame's files, read ahead
  double loaderReadMs = 0.0;  // layers the read-ahead did not foresee
  // Looks first among this frame's layers, then the previous frame's, then the files read ahead,
  // and reads from disk last. It depends on currentFrame, which must be set before any parameter
  // is applied.
  fxcli::LayerLoader loader = [&](const std::string& file) {
    const std::string path = AtFrame(file, currentFrame);
    auto it = used.find(path);
    if (it != used.end()) return it->second;
    std::shared_ptr<const fx::World> world;
    if (auto c = cache.find(path); c != cache.end()) {
      world = c->second;
    } else if (auto a = current.layers.find(path); a != current.layers.end()) {
      // An error from reading ahead is thrown here, in the turn of the frame that needs the layer.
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
    for (const Resolved& r : tracks) {
      if (r.info->type != PF_Param_LAYER) continue;
      try {
        const std::string value = fxcli::TrackValueAt(r.track, r.info->type, static_cast<double>(frame));
        const std::string file(fxcli::Trimmed(value));
        if (file.empty() || IsSelfOrNone(file)) continue;
        const std::string path = AtFrame(file, frame);
        // Repeated paths may stay in the list, as ReadFrameFiles reads each one once.
        if (cache.count(path) == 0) paths.push_back(path);
      } catch (const std::exception&) {
      }
    }
    return paths;
  };

  int64_t written = 0;
  bool cancelled = false;
  PhaseTotals totals;
  const Clock::time_point renderStart = Clock::now();
  try {
    // Lives only inside this block, so it is gone before either call of progress.Finish below.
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
      // A future is no longer valid after get, even one that threw. Calling this twice is
      // therefore harmless, and the handler at the end of the loop does not throw a write's
      // failure a second time.
      if (!writing.valid()) return;
      const Written w = writing.get();
      ++written;
      const Finished& f = *finished;
      // The time runs from the frame's wait for its files to this point, so it can include
      // rendering the next frame.
      progress.EndFrame(static_cast<int64_t>(f.index), f.frame, w.target,
                        std::chrono::duration<double>(Clock::now() - f.start).count());
      if (cli.stats) {
        progress.Note(Format("frame %lld: read %.1f ms (waited %.1f ms), render %.1f ms, write %.1f ms",
                             static_cast<long long>(f.frame), f.readMs, f.waitedMs, f.renderMs,
                             w.writeMs));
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
      // Leaving the loop here still reaches the awaitWrite after it, so the frame before is
      // finished and counted.
      if (Interrupted()) {
        cancelled = true;
        break;
      }
      const int64_t frame = frames[i];
      currentFrame = frame;
      progress.StartFrame(static_cast<int64_t>(i), frame);
      const Clock::time_point waitStart = Clock::now();
      // The first frame has nothing read ahead, nor has one whose reading thread could not be
      // started; both read their files here.
      current = ahead.valid() ? ahead.get() : ReadFrameFiles(AtFrame(s.input, frame), layersAt(frame), depth);
      const double waitedMs = Ms(Clock::now() - waitStart);
      loaderReadMs = 0.0;
      instance->SetInput(current.input.Get());
      instance->SetTime(frame, s.fpsNum, s.fpsDen);
      for (const Resolved& r : tracks) {
        const std::string value = fxcli::TrackValueAt(r.track, r.info->type, static_cast<double>(frame));
        try {
          fxcli::ApplyParamValue(*instance, *r.info, value, loader, nullptr);
        } catch (const ToolError&) {
          throw;
        } catch (const std::exception& e) {
          throw UsageError(r.source + " at frame " + std::to_string(frame) + ": " + e.what());
        }
      }
      // Must follow the last parameter and come before layersAt(next), which skips what the cache
      // holds. Otherwise a still layer would be read again for the next frame.
      cache = std::move(used);
      used.clear();
      // Reading ahead overlaps the previous render, so this can be far more than the wait: 40 ms
      // of reading begun alongside a 30 ms render leaves a wait of about 10 ms.
      const double readMs = current.readMs + loaderReadMs;
      current = FrameFiles();  // the instance holds what it uses

      if (i + 1 < frames.size()) {
        const int64_t next = frames[i + 1];
        try {
          // std::async copies its arguments, so these temporaries may go at once. layersAt runs
          // here, before the thread starts, because it looks into the cache that this thread
          // changes.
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
      // Comes before the result is looked at, so that the previous frame is reported first and the
      // count in the messages below is right. It also keeps to one write at a time.
      awaitWrite();
      // A cancel counts as an interruption only if the user asked for one; a plug-in that returns
      // it by itself is reported as a failure below.
      if (err == PF_Interrupt_CANCEL && Interrupted()) {
        cancelled = true;
        break;
      }
      if (err != PF_Err_NONE) {
        throw Failure(pluginName + ": rendering frame " + std::to_string(frame) +
                      " failed: the plug-in returned " + fx::PluginErrorName(err) +
                      (written ? "; the " + std::to_string(written) + " frames before it were written"
                               : std::string("; nothing was written")));
      }
      // Set before the write starts, since awaitWrite reads it whenever a write is pending. The
      // previous frame's values were used up by the call above.
      finished = Finished{i, frame, readMs, waitedMs, renderMs, waitStart};
      const std::string target = AtFrame(s.output, frame);
      try {
        // The lambda holds its own share of the picture, which keeps it alive while the next round
        // renders into a new one.
        writing = std::async(std::launch::async, [output, target] { return WriteFrame(*output, target); });
      } catch (const std::system_error&) {
        // Without a thread the frame is written here and its result put into a future that is
        // already complete, so awaitWrite needs no second case. A failure is thrown from this
        // place directly.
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
    // Collects the last frame's write, which no later round waits for, after a full run and after
    // an interruption.
    awaitWrite();
  } catch (...) {
    progress.Finish();
    throw;
  }
  // No frame may have been written if the run was interrupted early, and the means divide by the
  // count. The sums can exceed the total time because reading, rendering and writing overlap.
  if (cli.stats && totals.frames > 0) {
    const double n = static_cast<double>(totals.frames);
    progress.Note(Format(
        "total: %lld frames in %.1f ms; read %.1f ms (mean %.1f, waited %.1f), "
        "render %.1f ms (mean %.1f), write %.1f ms (mean %.1f)",
        static_cast<long long>(totals.frames), Ms(Clock::now() - renderStart), totals.readMs,
        totals.readMs / n, totals.waitedMs, totals.renderMs, totals.renderMs / n, totals.writeMs,
        totals.writeMs / n));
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
