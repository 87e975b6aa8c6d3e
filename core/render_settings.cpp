// Render settings from job files and name/value pairs, applied to an
// effect instance.
#include "core/render_settings.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <set>
#include <type_traits>
#include <variant>

#include "core/effect_run.h"
#include "core/file_names.h"
#include "core/mask_files.h"
#include "core/messages.h"
#include "core/plugin_search.h"
#include "core/settings_table.h"
#include "core/text.h"
#include "render_host/host_error.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A relative file of a job against the job's folder.
std::string ResolveAgainst(const std::string& folder, const std::string& path) {
  // An empty path must stay empty, as joining would turn it into the folder itself. Folder
  // "/jobs/a" and path "../in.png" give "/jobs/in.png".
  if (path.empty() || folder.empty() || fs::path(path).is_absolute()) return path;
  return (fs::path(folder) / path).lexically_normal().string();
}

// These two words, in either case, are layer values that name no file, so they are neither
// resolved against a folder nor listed as files.
bool IsSelfOrNone(const std::string& value) {
  const std::string v = Lower(value);
  return v == "self" || v == "none";
}

std::string RangeText(const std::optional<core::FrameRange>& r) {
  if (!r) return "0";
  return std::to_string(r->first) + "-" + std::to_string(r->last);
}

// The frames of an input pattern found on disk, as a range from the lowest
// to the highest, as ffmpeg finds an image sequence: every number between
// must be there. Only the file name may hold the pattern.
FrameRange FramesOnDisk(const std::string& pattern) {
  const fs::path path(pattern);
  const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
  const std::string name = path.filename().string();
  const std::string give = "; give the frames with --frames A-B";
  if (core::HasFramePattern(path.parent_path().string()) || !core::HasFramePattern(name)) {
    throw UsageError("input " + Quoted(pattern) +
                     " has its frame number pattern in a folder's "
                     "name" +
                     give);
  }
  // The literal text before and after the number, which a file must hold:
  // the name split at its one conversion ("%%" is a percent sign).
  size_t at = 0;
  while ((at = name.find('%', at)) != std::string::npos && name.compare(at, 2, "%%") == 0) at += 2;
  // In "a%%_%04d.png" the loop above skips the "%%" and stops at the second conversion's '%',
  // index 4; the 'd' is at 7. The text before is then "a%_" and the text after ".png".
  const size_t end = name.find('d', at);
  const auto literal = [](std::string text) {
    // Stepping p past the percent sign just kept makes each pair collapse once, so "%%%%" becomes
    // "%%" and not "%".
    for (size_t p = 0; (p = text.find("%%", p)) != std::string::npos; ++p) text.erase(p, 1);
    return text;
  };
  const std::string before = literal(name.substr(0, at));
  const std::string after = literal(name.substr(end + 1));
  std::set<int64_t> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The length test leaves at least one character for the number and keeps the prefix and the
    // suffix from matching the same characters.
    if (file.size() <= before.size() + after.size() || !file.starts_with(before) ||
        !file.ends_with(after)) {
      continue;
    }
    const std::string digits =
        file.substr(before.size(), file.size() - before.size() - after.size());
    // Eighteen digits always fit in an int64_t, so std::stoll below can't overflow and throw.
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int64_t frame = std::stoll(digits);
    // Formatting the number back rejects names the pattern would not produce: for "f_%04d.png",
    // "f_7.png" reads as 7 but formats as "f_0007.png". It also means that each frame number
    // stands for one file.
    if (core::FormatFramePath(name, frame) == file) found.insert(frame);
  }
  // Checked before the empty set, so that a folder that can't be listed is reported as such and
  // not as a pattern without matches.
  if (ec)
    throw Failure("input " + Quoted(pattern) + ": the folder " + Quoted(folder) + ": " +
                  ec.message());
  if (found.empty()) {
    throw UsageError("input " + Quoted(pattern) + ": no file in " + Quoted(folder) +
                     " matches the pattern" + give);
  }
  const int64_t first = *found.begin(), last = *found.rbegin();
  // The set holds distinct numbers, so its size equals the span exactly when there is no gap.
  // Frames 1, 2 and 4 give 3 against 4, and the loop below then stops at 3; a gap is certain here,
  // so it ends before last.
  if (static_cast<int64_t>(found.size()) != last - first + 1) {
    int64_t missing = first;
    while (found.count(missing) != 0) ++missing;
    throw UsageError("input " + Quoted(pattern) + ": frames " + std::to_string(first) + " to " +
                     std::to_string(last) + " are on disk, but " +
                     Quoted(core::FormatFramePath(pattern, missing)) + " is missing" + give);
  }
  return {first, last};
}

}  // namespace

RenderSettings SettingsFromJobFile(const std::string& path, JobModules modules) {
  if (!fs::exists(path)) throw Failure("job file " + Quoted(path) + ": no such file");
  // For a bare "a.json" the parent path is empty, and the job's relative files then stay as
  // written.
  RenderSettings s = SettingsFromJob(core::ReadJobFile(path), "job file " + Quoted(path),
                                     fs::path(path).parent_path().string(), modules);
  s.jobFile = path;
  return s;
}

RenderSettings SettingsFromJobText(std::string_view json, const std::string& name,
                                   const std::string& folder, JobModules modules) {
  return SettingsFromJob(core::ReadJobFromString(json, name, folder), name, folder, modules);
}

// Walks the table of settings and hands each field the job gives to that row's setter as text, the
// same setter SetSetting uses, so that both ways of giving a value are parsed alike. Fields the
// job leaves out keep the defaults of RenderSettings. The module check comes first, on the
// plug-in's text as written.
RenderSettings SettingsFromJob(const core::Job& job, const std::string& name,
                               const std::string& folder, JobModules modules) {
  if (modules == JobModules::kRefused && IsModulePath(job.plugin)) {
    throw UsageError(name + ": \"plugin\" " + Quoted(job.plugin) +
                     " is a module file, which would run its code; a job file names "
                     "plug-ins by name (`fxhost list`), unless --allow-job-modules is given");
  }
  RenderSettings s;
  s.jobPlugin = job.plugin;
  for (const Setting& row : SettingsTable()) {
    const std::string source = name + ": \"" + row.jobKey + "\"";
    auto take = [&](const std::string& text) {
      // A kFileWithSlash text is a file only when it holds a '/'; a bare word stays as written, so
      // a name is not turned into a path.
      const bool file = row.jobPath == JobPath::kFile || (row.jobPath == JobPath::kFileWithSlash &&
                                                          text.find('/') != std::string::npos);
      row.set(s, file ? ResolveAgainst(folder, text) : text, source);
    };
    // The variant tells which type of Job member the row points to, and the matching branch is
    // picked at compile time. A member type without a branch here compiles and is silently
    // skipped, so a new one needs its own branch.
    std::visit(
        [&](auto field) {
          using Field = decltype(field);
          if constexpr (std::is_same_v<Field, std::string Job::*>) {
            // A plain string can't tell "absent" from "empty", so empty counts as not given. The
            // optional string below does pass on an empty text.
            if (!(job.*field).empty()) take(job.*field);
          } else if constexpr (std::is_same_v<Field, std::optional<std::string> Job::*>) {
            if (job.*field) take(*(job.*field));
          } else if constexpr (std::is_same_v<Field, std::optional<int> Job::*>) {
            if (job.*field) take(std::to_string(*(job.*field)));
          } else if constexpr (std::is_same_v<Field, std::vector<std::string> Job::*>) {
            for (const std::string& mask : job.*field) {
              // The '@' marks a mask file and is kept in front of the resolved path: "@m.txt" in
              // "/jobs" becomes "@/jobs/m.txt". Other mask texts are passed as they are.
              take(!mask.empty() && mask[0] == '@' ? "@" + ResolveAgainst(folder, mask.substr(1))
                                                   : mask);
            }
          } else if constexpr (std::is_same_v<Field, std::vector<core::ParamTrack> Job::*>) {
            for (const core::ParamTrack& track : job.*field) {
              // The job's name and the track's JSON pointer, '~' and '/'
              // escaped as pointers have them.
              std::string where = name + ": /params/";
              for (char c : track.name) {
                where += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
              }
              // The folder travels with the track because whether its values are files depends on
              // the parameter's type, which is not known until FrameParams looks it up.
              s.tracks.push_back({track, std::move(where), folder, name});
            }
          }
        },
        row.jobField);
  }
  return s;
}

void SetSetting(RenderSettings& s, std::string_view key, const std::string& text,
                const std::string& source) {
  const Setting* row = FindSetting(key);
  if (row == nullptr) throw UsageError(source + ": no such setting " + Quoted(std::string(key)));
  row->set(s, text, source);
}

// The value becomes a track with a single key at frame 0. The key's empty pointer and the missing
// job name make FrameParams::Where report errors by `source`, and the empty folder leaves layer
// files as given.
void SetParam(RenderSettings& s, const std::string& name, const std::string& value,
              const std::string& source) {
  core::ParamTrack track;
  track.name = name;
  track.keys.push_back({0.0, value, ""});
  s.tracks.push_back({std::move(track), source, std::string()});
}

void SetParamAssignment(RenderSettings& s, const std::string& assignment) {
  // The first '=' splits, so the value may hold more of them: "A=b=c" sets "A" to "b=c". An empty
  // name is refused here, an empty value is not.
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw UsageError("--set " + Quoted(assignment) +
                     ": expected NAME=VALUE, e.g. --set \"Displacement Amount=20\"");
  }
  SetParam(s, assignment.substr(0, eq), assignment.substr(eq + 1), "--set " + Quoted(assignment));
}

void RequireFiles(const RenderSettings& s, bool output) {
  if (s.plugin.empty()) {
    throw UsageError("no plug-in given: name one (`fxhost list` shows them) or give --job");
  }
  if (s.input.empty()) throw UsageError("no input given: use -i INPUT");
  if (output && s.output.empty()) throw UsageError("no output given: use -o OUTPUT");
}

std::vector<int64_t> FrameList(const RenderSettings& s) {
  std::vector<int64_t> frames;
  std::optional<FrameRange> range = s.frames;
  // A range that was given wins, and the disk is then not looked at, so missing input files are
  // not noticed here.
  if (!range && core::HasFramePattern(s.input) && !IsStandardStream(s.input)) {
    range = FramesOnDisk(s.input);
  }
  // How messages name the frames: asked for, or found on disk.
  const std::string asked =
      s.frames ? "--frames " + RangeText(range) + " makes"
               : "the frames of " + Quoted(s.input) + " on disk, " + RangeText(range) + ", make";
  if (range) {
    if (range->last < range->first) {
      throw UsageError("--frames: the last frame comes before the first");
    }
    // Frames 0 to 999999 differ by 999999 and pass as exactly a million. The test has to come
    // before the loop that fills the vector, which a huge range would otherwise exhaust memory
    // with.
    if (range->last - range->first >= 1000000) {
      throw UsageError(asked + " more than a million frames");
    }
    // Counted, so that the last frame number can be the largest one.
    for (int64_t k = 0; k <= range->last - range->first; ++k) {
      frames.push_back(range->first + k);
    }
  } else {
    if (core::HasFramePattern(s.output)) {
      throw UsageError(Quoted(s.output) +
                       " has a frame number pattern; give the frames with --frames A-B");
    }
    frames.push_back(0);
  }
  // Standard input and output carry one picture each.
  for (const auto& [path, what] : {std::pair{&s.input, "input"}, std::pair{&s.output, "output"}}) {
    if (IsStandardStream(*path) && frames.size() > 1) {
      throw UsageError(std::string(what) + " '-' (standard " + what +
                       ") carries one picture, but " + asked + " " + std::to_string(frames.size()) +
                       " frames");
    }
  }
  // A movie file takes all frames in one output; other outputs need a number in the name, or each
  // frame would go to the same file.
  if (frames.size() > 1 && !core::HasFramePattern(s.output) && !IsMovieFile(s.output)) {
    throw UsageError("output " + Quoted(s.output) + " has no frame number pattern such as %04d, " +
                     "but " + asked + " " + std::to_string(frames.size()) + " frames");
  }
  return frames;
}

std::string AtFrame(const std::string& path, int64_t frame) {
  return core::HasFramePattern(path) ? core::FormatFramePath(path, frame) : path;
}

void ApplyRenderOptions(render_host::EffectInstance& instance, const RenderSettings& s) {
  instance.SetQuality(s.highQuality);
  // The scale is a fraction, the same on both axes: a downsample of 2 asks for 1/2 of the width
  // and 1/2 of the height.
  instance.SetDownsample({1, s.downsample}, {1, s.downsample});
  instance.SetPixelAspect(s.pixelAspect);
  instance.SetThreads(s.threads);
}

// Resolves each track once, so that later calls need no lookup by name. The ParamInfo pointers
// kept here come from FindParam and must stay valid for as long as this object is used.
FrameParams::FrameParams(const render_host::EffectInstance& instance,
                         const std::vector<RenderSettings::Track>& tracks) {
  for (const RenderSettings::Track& t : tracks) {
    const render_host::ParamInfo* info = nullptr;
    try {
      info = &core::FindParam(instance, t.track.name);
    } catch (const std::exception& e) {
      throw UsageError(t.source + ": " + e.what());
    }
    // Works on a copy of the track, so resolving the layer paths below leaves the caller's
    // settings unchanged.
    Resolved r{t.track, info, t.source, t.jobName};
    if (info->type == PF_Param_LAYER) {
      for (core::Keyframe& key : r.track.keys) {
        if (!IsSelfOrNone(key.value)) key.value = ResolveAgainst(t.folder, key.value);
      }
    }
    // Compared by the parameter's index and not by the name as typed, so two spellings that find
    // the same parameter count as one. The later track takes the earlier one's place in the order.
    auto same = std::find_if(tracks_.begin(), tracks_.end(),
                             [&](const Resolved& o) { return o.info->index == info->index; });
    if (same != tracks_.end()) {
      *same = std::move(r);
    } else {
      tracks_.push_back(std::move(r));
    }
  }
}

std::string FrameParams::Where(const Resolved& r, const core::Keyframe& key,
                               const std::string& what) {
  // Without a job name or a pointer, as for --set, the source text is all there is to name the
  // place.
  if (r.jobName.empty() || key.pointer.empty()) return r.source + ": " + what;
  // The pointer names the parameter already.
  const std::string named = "parameter " + Quoted(r.info->name) + ": ";
  // rfind at position 0 is a "starts with" test. A message beginning "parameter 'Angle': " loses
  // that part, since the pointer before it has named Angle.
  return r.jobName + ": " + key.pointer + ": " +
         (what.rfind(named, 0) == 0 ? what.substr(named.size()) : what);
}

std::vector<std::string> FrameParams::Check(render_host::EffectInstance& instance,
                                            std::vector<std::string>* shownWarnings) const {
  std::vector<std::string> layerFiles;
  // A one-pixel world stands in for each layer, so values go through the same code as in a render
  // while the loader just notes the file names. The instance is left holding these worlds and the
  // last key's values; Apply must run before a frame is rendered.
  auto placeholder = std::make_shared<const render_host::World>(1, 1, render_host::Depth::k8);
  core::LayerLoader noting = [&](const std::string& file) {
    layerFiles.push_back(file);
    return placeholder;
  };
  std::vector<std::string> warnings;
  for (const Resolved& r : tracks_) {
    for (const core::Keyframe& key : r.track.keys) {
      try {
        core::ApplyParamValue(instance, *r.info, key.value, noting, &warnings);
      } catch (const ToolError&) {
        // A ToolError passes through unchanged; other exceptions get the place of the key put in
        // front of their text.
        throw;
      } catch (const std::exception& e) {
        throw UsageError(Where(r, key, e.what()));
      }
    }
  }
  std::set<std::string> shown;
  for (const std::string& w : warnings) {
    // Several keys can give the same clamping warning; the set lets the first through and keeps
    // the order in which they came.
    if (!shown.insert(w).second) continue;
    if (shownWarnings) {
      shownWarnings->push_back(w);
    } else {
      PrintWarning(w);
    }
  }
  return layerFiles;
}

void FrameParams::Apply(render_host::EffectInstance& instance, int64_t frame,
                        const core::LayerLoader& loadLayer, std::map<int, int>* pathMasks) const {
  for (const Resolved& r : tracks_) {
    const std::string value = core::TrackValueAt(r.track, r.info->type, static_cast<double>(frame));
    try {
      // No list for warnings is passed, so clamping is not reported again on each frame after
      // Check has done so.
      core::ApplyParamValue(instance, *r.info, value, loadLayer, nullptr);
    } catch (const ToolError&) {
      throw;
    } catch (const std::exception& e) {
      // Stands for the value worked out at this frame, which may lie between two keys. front()
      // needs a track with at least one key.
      core::Keyframe at{static_cast<double>(frame), value, r.track.keys.front().pointer};
      if (!r.jobName.empty()) {
        // Between keys: the track's pointer, and the frame.
        const size_t slash = at.pointer.find('/', std::string("/params/").size());
        // Cuts the first key's pointer after the parameter's name: the search starts at index 8,
        // past "/params/", and a '/' inside a name is escaped as "~1", so the next '/' ends the
        // name. At frame 12, "/params/Angle/0" would become "/params/Angle at frame 12". Without a
        // further '/' the whole pointer is kept.
        at.pointer = at.pointer.substr(0, slash) + " at frame " + std::to_string(frame);
      }
      throw UsageError(r.jobName.empty()
                           ? r.source + " at frame " + std::to_string(frame) + ": " + e.what()
                           : Where(r, at, e.what()));
    }
    if (r.info->type != PF_Param_PATH) continue;
    const std::optional<int> mask = core::ParseMaskNumberText(value);
    // A path value that is no mask number adds nothing, and entries already in the map are not
    // cleared, so a map used again keeps its old numbers for such a parameter.
    if (mask && pathMasks) (*pathMasks)[r.info->index] = *mask;
  }
}

// Works out the same track values as Apply but touches no instance, so the files of a frame can be
// known before it is applied. A file named by two parameters is listed twice.
std::vector<std::string> FrameParams::LayerFilesAt(int64_t frame) const {
  std::vector<std::string> paths;
  for (const Resolved& r : tracks_) {
    if (r.info->type != PF_Param_LAYER) continue;
    try {
      const std::string value =
          core::TrackValueAt(r.track, r.info->type, static_cast<double>(frame));
      const std::string file(core::Trimmed(value));
      // "self", "none" and blank values name no file to load.
      if (file.empty() || IsSelfOrNone(file)) continue;
      paths.push_back(AtFrame(file, frame));
    } catch (const std::exception&) {
    }
  }
  return paths;
}

}  // namespace core
