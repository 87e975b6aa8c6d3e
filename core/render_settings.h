// The settings of a render, gathered from a job file and from name/value
// pairs (the command line's options, or a caller's own), and applied to an
// effect instance: masks, parameter tracks by their registered names, and
// each frame's values.
//
// Files named in a job file are relative to the job file's folder, so that a
// folder of job and pictures can be moved as a whole; they are resolved here
// and nowhere else (layer files only once the parameter's type is known, by
// FrameParams). Every problem throws ToolError (see messages.h) naming the
// option or job field it came from: "--depth '7': ..." or
// "job file 'a.json': \"depth\" '7': ...".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frames.h"
#include "core/job_file.h"
#include "core/keyframes.h"
#include "core/value_parse.h"
#include "render_host/effect_instance.h"

namespace core {

// A sequence's frames read ahead of the renders, and the most frames encoded
// at once when not asked: with the frames rendering, at most
// readers + renderers + writers frames are held at once, readers being
// kReadAhead or the renderers if more.
constexpr int kReadAhead = 2;
constexpr int kDefaultWriters = 6;
constexpr int kMaxWriters = 64;
constexpr int kMaxRenderers = 16;

struct RenderSettings {
  std::string plugin;                       // a name, or a module file
  std::string jobPlugin;                    // the job file's "plugin" as written; empty without one
  std::string input, output;                // may hold a frame number pattern
  std::string jobFile;                      // empty without a job file
  std::optional<render_host::Depth> depth;  // unset: from the first input's file
  bool highQuality = true;
  uint32_t downsample = 1;
  PF_RationalScale pixelAspect{1, 1};
  int threads = 0;                         // 0: all cores
  std::optional<core::FrameRange> frames;  // unset: one frame, 0
  uint32_t fpsNum = 24, fpsDen = 1;
  bool fpsGiven = false;  // unset: a movie input's own rate
  bool audio = true;      // a movie input's audio goes into a movie output
  // How a YUV movie input's pixels are taken ("bt601", "bt709", "bt2020";
  // "tv", "pc"); unset: as tagged, else FFmpeg's default.
  std::optional<std::string> inputColorspace, inputRange;
  std::vector<std::string> masks;  // mask arguments as for --mask
  // How messages name masks[i] ("masks[0]"); without one, as --mask does:
  // "--mask 'M 0 0 L 9 9'".
  std::vector<std::string> maskLabels;
  // --compression's text, read by the output's format (encode_options.h).
  std::optional<std::string> compression;
  std::optional<std::string> codec;  // a movie output's encoder, by FFmpeg's name
  int writers = 0;    // frames encoded at once; 0: one per two cores, up to kDefaultWriters
  int renderers = 0;  // frames rendered at once, an instance each; 0: from the effect and size

  struct Track {
    core::ParamTrack track;
    std::string source;  // for messages: "--set 'Angle=3'", "job file 'a.json': /params/Angle"
    // What the track's relative layer files are resolved against: the job
    // file's folder, or empty (as given).
    std::string folder;
    std::string jobName = {};  // "job file 'a.json'" for a job's track
  };
  // In the order given; a later track of a parameter replaces an earlier.
  std::vector<Track> tracks;

  double fps() const noexcept { return static_cast<double>(fpsNum) / fpsDen; }
};

// Whether a job's "plugin" may name a module file: loading one runs that
// file's code, so a job names plug-ins by name unless the user allows it
// (`render --allow-job-modules`), or the job is the front-end's own.
enum class JobModules { kRefused, kAllowed };

// The settings of a job file (nothing more is required of it), read by the
// table of settings (settings_table.h). Throws Failure for a missing file,
// ParseError for a malformed one, UsageError for a bad value or, unless
// allowed, a module file as its "plugin" ("job file 'a.json': \"plugin\"
// './x.so' is a module file, ...").
RenderSettings SettingsFromJobFile(const std::string& path,
                                   JobModules modules = JobModules::kRefused);
// The same from a job's JSON text: `name` names it in messages ("job file
// 'a.json'"), `folder` is what its relative files are resolved against
// (empty: as written). Throws ParseError for malformed JSON.
RenderSettings SettingsFromJobText(std::string_view json, const std::string& name,
                                   const std::string& folder,
                                   JobModules modules = JobModules::kRefused);
// The same from a job read already.
RenderSettings SettingsFromJob(const core::Job& job, const std::string& name,
                               const std::string& folder,
                               JobModules modules = JobModules::kRefused);

// Sets one setting from its text, as the command line and job files take it,
// by its name in the table of settings (settings_table.h): "plugin", "input",
// "output", "depth", "quality", "resolution", "pixel_aspect", "threads",
// "frames", "fps", "compression", "codec", "audio", "input_colorspace",
// "input_range", "writers", "renderers"; "mask" adds a mask and
// "set" a NAME=VALUE. `source` names it in messages ("--depth"). Throws
// UsageError for an unknown name or a bad value.
void SetSetting(RenderSettings& settings, std::string_view key, const std::string& text,
                const std::string& source);
// Adds a constant value of a parameter, as --set NAME=VALUE does.
void SetParam(RenderSettings& settings, const std::string& name, const std::string& value,
              const std::string& source);
// "NAME=VALUE" as --set takes it.
void SetParamAssignment(RenderSettings& settings, const std::string& assignment);

// Throws UsageError when the plug-in, input or (with `output`) the output is
// missing.
void RequireFiles(const RenderSettings& settings, bool output = true);

// The frames to render, in order: the range; without one, the frames of an
// input pattern found on disk (the lowest to the highest, none missing), or
// frame 0 (then the output may not be a pattern). Throws UsageError for a
// reversed or huge range, a pattern that matches no file or has a gap, or
// several frames into an output without pattern.
std::vector<int64_t> FrameList(const RenderSettings& settings);

// `path` at `frame` when it is a pattern, else `path`.
std::string AtFrame(const std::string& path, int64_t frame);

// Quality, resolution, pixel aspect and threads.
void ApplyRenderOptions(render_host::EffectInstance& instance, const RenderSettings& settings);

// The parameter tracks resolved by their registered names against one
// instance's parameters; applies them frame by frame. Masks must be added
// first, since path values are mask numbers.
class FrameParams {
 public:
  // Throws UsageError naming the track's source for an unknown name.
  FrameParams(const render_host::EffectInstance& instance,
              const std::vector<RenderSettings::Track>& tracks);

  // Applies every key's value once to `instance`, so that a bad value fails
  // before any frame renders, without reading layer files. Returns the
  // layer files (patterns as given) that the tracks name. Each distinct
  // clamping warning goes once to `warnings`, or without it is printed.
  std::vector<std::string> Check(render_host::EffectInstance& instance,
                                 std::vector<std::string>* warnings = nullptr) const;

  // Applies the values at `frame`; `loadLayer` gets the layer files as
  // given (patterns not formatted). Throws UsageError naming the track and
  // the frame for a value refused. `pathMasks`, when given, gets the mask
  // number of each path value applied, by the parameter's index.
  void Apply(render_host::EffectInstance& instance, int64_t frame,
             const core::LayerLoader& loadLayer, std::map<int, int>* pathMasks = nullptr) const;

  // The layer files that the values at `frame` name (patterns formatted); a
  // value that cannot be worked out is left out, for Apply to report.
  std::vector<std::string> LayerFilesAt(int64_t frame) const;

 private:
  struct Resolved {
    core::ParamTrack track;
    const render_host::ParamInfo* info;
    std::string source;
    std::string jobName;  // "job file 'a.json'" for a job's track, else empty
  };
  // A value's error with where it came from: a job's values by their JSON
  // pointer (the parameter's name is in it), --set by its text.
  static std::string Where(const Resolved& r, const core::Keyframe& key, const std::string& what);
  std::vector<Resolved> tracks_;
};

}  // namespace core
