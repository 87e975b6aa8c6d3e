// The table of settings, one row each.
#include "core/settings_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/messages.h"
#include "core/render_settings.h"
#include "core/value_parse.h"

namespace core {
namespace {

using OrderedJson = nlohmann::ordered_json;
using Text = const std::string&;

// Turns the text of each setting into fields of RenderSettings and back into JSON, driven by one
// table row per setting. A row's set function takes the text and the source to name in errors;
// rows with a fixed choice or a number check the text before they store it, others keep it as
// given. Its write function returns JSON, where null means that the key is left out. The lookups
// scan the rows in order, and JobOf calls write row by row, so row order becomes key order. The
// table is constant, so pointers and views into it stay valid.
constexpr unsigned kRenderAndPreview = kRenderFront | kPreviewFront;

// Works on its own copy, so callers still have the text as typed to quote in their error messages.
std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for a negative value other
  // than EOF, which a plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Wraps a parse error of `text` with the option or job field it came from.
template <typename F>
auto Parsing(Text text, Text source, F parse) -> decltype(parse(text)) {
  // The return type follows the parser, so one wrapper serves both ParseFrameRange and ParseRate.
  try {
    return parse(text);
  } catch (const ToolError&) {
    // A ToolError passes through unchanged, so its message does not get the source and text put in
    // front of it. This handler has to stay ahead of the general one below, which would otherwise
    // take any ToolError that is also a std::exception.
    throw;
  } catch (const std::exception& e) {
    // For source "--fps" and text "24/0" the message names the option, quotes the text and ends
    // with the parser's own words, "position 3: the denominator must be above zero".
    throw UsageError(source + " " + Quoted(text) + ": " + e.what());
  }
}

// Both bounds are inclusive. std::from_chars ignores the locale and accepts neither leading spaces
// nor a plus sign, so " 4" and "+4" are refused.
int ParseInt(Text text, Text source, int min, int max) {
  int value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The error code covers empty text, text without a leading number and values too large for an
  // int. The pointer check refuses leftovers such as the "x" in "4x". Only then does the range
  // matter, and every failure gives the same message.
  if (ec != std::errc() || ptr != end || value < min || value > max) {
    throw UsageError(source + " " + Quoted(text) + ": expected a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

// Writes 24 over 1 as "24" and 30000 over 1001 as "30000/1001". Nothing is reduced, so 48 over 2
// stays "48/2" and reads back as the same pair.
std::string RateText(uint64_t num, uint64_t den) {
  return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// The resolution row uses this array in both directions with index downsample - 1, so the position
// of a name is its meaning. The loop and the bounds check take the array's size, but the row's
// help and error text spell the names out and must be kept in step.
const char* const kScaleNames[] = {"full", "half", "third", "quarter"};  // downsample 1 to 4

// A default-constructed OrderedJson is null, which JobOf takes as a key to leave out. Here empty
// text counts as unset.
OrderedJson TextOrNull(const std::string& text) {
  return text.empty() ? OrderedJson() : OrderedJson(text);
}
// Unlike the overload above, this one goes by presence: an optional that holds an empty string is
// written as "", not dropped.
OrderedJson TextOrNull(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson();
}

// A parameter track as a job holds it: a constant as its value, else its keys.
OrderedJson TrackJson(const ParamTrack& track) {
  // Only a lone key at frame 0 shrinks to its bare value. A lone key at frame 12 keeps the list
  // form, as [[12, value]], because the bare form would lose the frame. The size test also guards
  // front() against a track without keys.
  if (track.keys.size() == 1 && track.keys.front().frame == 0.0) return track.keys.front().value;
  // Starting from an array rather than a null value makes a track without keys come out as [].
  OrderedJson keys = OrderedJson::array();
  for (const Keyframe& key : track.keys) keys.push_back({key.frame, key.value});
  return keys;
}

// The rows, in the order of the job keys as messages list them. No static
// object reads them, so their initialisation comes first.
const std::vector<Setting> kTable = {
    {.name = "plugin",
     .jobKey = "plugin",
     .jobField = &Job::plugin,
     .jobPath = JobPath::kFileWithSlash,
     .flags = "plugin",
     .help = "Plug-in name (tessavane, orrelin, ...) or module file",
     .previewHelp = "Plug-in name or module file",
     .fronts = kRenderAndPreview,
     .set = [](RenderSettings& s, Text t, Text) { s.plugin = t; },
     .write = [](const RenderSettings& s) { return TextOrNull(s.plugin); }},
    {.name = "input",
     .jobKey = "input",
     .jobField = &Job::input,
     .jobPath = JobPath::kFile,
     .flags = "-i,--input",
     .help = "Input image, %04d-style pattern for sequences, or movie; - reads one image from "
             "standard input; a folder or a glob ('shots/*.png') renders each still in it",
     .previewHelp = "Input image; %04d-style patterns for sequences",
     .fronts = kRenderAndPreview,
     .set = [](RenderSettings& s, Text t, Text) { s.input = t; },
     .write = [](const RenderSettings& s) { return TextOrNull(s.input); }},
    {.name = "output",
     .jobKey = "output",
     .jobField = &Job::output,
     .jobPath = JobPath::kFile,
     .flags = "-o,--output",
     .help = "Output image (a %04d-style pattern for several frames) or movie; - writes one "
             "image to standard output (see --format); for many stills a folder (out/) or a "
             "pattern with {name} ('out/{name}_fx.exr')",
     .fronts = kRenderFront,
     .set = [](RenderSettings& s, Text t, Text) { s.output = t; },
     .write = [](const RenderSettings& s) { return TextOrNull(s.output); }},
    {.name = "frames",
     .jobKey = "frames",
     .jobField = &Job::frames,
     .jobNumber = true,
     .flags = "--frames",
     .help = "Frames A-B (or one frame N) of a sequence",
     .previewHelp = "Frames A-B of a sequence or keyframed job",
     .fronts = kRenderAndPreview,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           // The lambda is there because Parsing hands its callable one string and deduces its own
           // result from the call. The field is assigned only once parsing has succeeded, so a
           // refused range leaves the earlier one in place.
           s.frames = Parsing(t, source, [](Text x) { return ParseFrameRange(x); });
         },
     .write =
         [](const RenderSettings& s) {
           // Both ends are written even for one frame: "5" is held as 5 to 5 and goes out as
           // "5-5", which reads back as the same range.
           return s.frames ? OrderedJson(std::to_string(s.frames->first) + "-" +
                                         std::to_string(s.frames->last))
                           : OrderedJson();
         }},
    {.name = "fps",
     .jobKey = "fps",
     .jobField = &Job::fps,
     .jobNumber = true,
     .flags = "--fps",
     .help = "Frame rate N or N/D (default: a movie input's own, else 24); a movie output's rate",
     .previewHelp = "Frame rate N or N/D (default 24)",
     .fronts = kRenderAndPreview | kPythonFront,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           // Any error is thrown here, before the three assignments, so a refused rate changes
           // none of them.
           auto [num, den] = Parsing(t, source, [](Text x) { return ParseRate(x); });
           s.fpsNum = num;
           s.fpsDen = den;
           s.fpsGiven = true;
         },
     // Left out unless given: a job written from defaults keeps a movie
     // input's own rate.
     .write =
         [](const RenderSettings& s) {
           // The flag decides, not the number: a rate given as 24 is written as "24" although it
           // equals the default.
           return s.fpsGiven ? OrderedJson(RateText(s.fpsNum, s.fpsDen)) : OrderedJson();
         }},
    {.name = "quality",
     .jobKey = "quality",
     .jobField = &Job::quality,
     .flags = "--quality",
     .help = "high (default) or low",
     .fronts = kRenderAndPreview | kPythonFront,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           const std::string q = Lower(t);
           if (q != "high" && q != "low") {
             throw UsageError(source + " " + Quoted(t) + ": the quality is high or low");
           }
           // The check above lets only two words through, so false here means "low" and nothing
           // else.
           s.highQuality = q == "high";
         },
     .write = [](const RenderSettings& s) { return OrderedJson(s.highQuality ? "high" : "low"); }},
    {.name = "resolution",
     .jobKey = "resolution",
     .jobField = &Job::resolution,
     .flags = "--resolution",
     .help = "full (default), half, third or quarter: the output has the reduced size",
     .fronts = kRenderFront | kPythonFront,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           const std::string r = Lower(t);
           // The scale counts from 1 and the array from 0: "half" matches index 1 and stores 2,
           // "quarter" matches index 3 and stores 4. A match returns at once, so reaching the end
           // of the loop means the name is unknown.
           for (uint32_t scale = 1; scale <= std::size(kScaleNames); ++scale) {
             if (r == kScaleNames[scale - 1]) {
               s.downsample = scale;
               return;
             }
           }
           throw UsageError(source + " " + Quoted(t) +
                            ": the resolution is full, half, third or quarter");
         },
     .write =
         [](const RenderSettings& s) {
           // Full size, 1, is the default and is left out. The two bounds also keep the index
           // inside the array: 3 reads element 2, "third", while 0 or 5 gives null instead of
           // reading outside it.
           return s.downsample > 1 && s.downsample <= std::size(kScaleNames)
                      ? OrderedJson(kScaleNames[s.downsample - 1])
                      : OrderedJson();
         }},
    {.name = "pixel_aspect",
     .jobKey = "pixel_aspect",
     .jobField = &Job::pixelAspect,
     .jobNumber = true,
     .flags = "--pixel-aspect",
     .help = "Pixel aspect ratio N/D (default 1/1)",
     .fronts = kRenderAndPreview,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           auto [num, den] = Parsing(t, source, [](Text x) { return ParseRate(x); });
           // ParseRate returns unsigned 32-bit numbers but the numerator is stored as a signed
           // one. 2147483647 still fits; 2147483648 would turn negative in the cast below, so it
           // is refused first.
           if (num > static_cast<uint32_t>(INT32_MAX)) {
             throw UsageError(source + " " + Quoted(t) + ": the numerator is too large");
           }
           s.pixelAspect = {static_cast<int32_t>(num), den};
         },
     .write =
         [](const RenderSettings& s) {
           const PF_RationalScale& a = s.pixelAspect;
           // The parts are compared, not the ratio, so 2/2 is written as "2/2" although it means
           // square pixels too. The cast to unsigned relies on a numerator that is not negative,
           // which the set function above ensures.
           return a.num == 1 && a.den == 1
                      ? OrderedJson()
                      : OrderedJson(RateText(static_cast<uint64_t>(a.num), a.den));
         }},
    {.name = "depth",
     .jobKey = "depth",
     .jobField = &Job::depth,
     .flags = "--depth",
     .help = "8 or 16 bits per channel, or 32 (also 'float') for scene-linear float "
             "(default: 8 for 8-bit files, float for files of floats, else 16)",
     .previewHelp = "8 or 16 bits per channel, or 32 for float (default: as the input file)",
     .fronts = kRenderAndPreview,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           // The text is compared exactly, without Lower, so "float" is accepted and "Float" is
           // refused.
           if (t == "8") {
             s.depth = render_host::Depth::k8;
           } else if (t == "16") {
             s.depth = render_host::Depth::k16;
           } else if (t == "32" || t == "float") {
             s.depth = render_host::Depth::kFloat;
           } else {
             throw UsageError(source + " " + Quoted(t) + ": the depth is 8, 16 or 32 (float)");
           }
         },
     .write =
         [](const RenderSettings& s) {
           // An unset depth stays out of the job, so the choice by file type described in the help
           // still applies when the job is read back.
           if (!s.depth) return OrderedJson();
           // Written as a number because a job's depth must be a whole number; float therefore
           // goes out as 32, never as the word that the command line also takes.
           return OrderedJson(*s.depth == render_host::Depth::k16      ? 16
                              : *s.depth == render_host::Depth::kFloat ? 32
                                                                       : 8);
         }},
    {.name = "threads",
     .jobKey = "threads",
     .jobField = &Job::threads,
     .flags = "--threads",
     .help = "Worker threads; 0 (default) uses all cores, 1 renders serially",
     .previewHelp = "Worker threads; 0 (default) uses all cores",
     .fronts = kRenderAndPreview | kPythonFront,
     .set = [](RenderSettings& s, Text t,
               Text source) { s.threads = ParseInt(t, source, 0, 1024); },
     .write =
         [](const RenderSettings& s) {
           // 0 stands for all cores and is the default, so it is left out and a saved job is not
           // tied to one machine's core count.
           return s.threads != 0 ? OrderedJson(s.threads) : OrderedJson();
         }},
    {.name = "compression",
     .jobKey = "compression",
     .jobField = &Job::compression,
     .jobNumber = true,
     .flags = "--compression",
     .help = "How the output is compressed; lossless for PNG, TIFF and EXR (see below)",
     .previewHelp = "PNG compression of the renders and the saved job, as for render",
     .fronts = kRenderAndPreview,
     .set = [](RenderSettings& s, Text t, Text) { s.compression = t; },
     .write = [](const RenderSettings& s) { return TextOrNull(s.compression); }},
    {.name = "codec",
     .jobKey = "codec",
     .jobField = &Job::codec,
     .flags = "--codec",
     .help = "A movie output's encoder, by FFmpeg's name (default by the container: ffv1 for "
             ".mkv, png for .mov, libx264 for .mp4, libvpx-vp9 for .webm)",
     .previewHelp = "The saved job's movie encoder, by FFmpeg's name, as for render",
     .fronts = kRenderAndPreview,
     .set = [](RenderSettings& s, Text t, Text) { s.codec = t; },
     .write = [](const RenderSettings& s) { return TextOrNull(s.codec); }},
    {.name = "audio",
     .jobKey = "audio",
     .jobField = &Job::audio,
     .flags = "--no-audio",
     .help = "Leave a movie input's audio out of a movie output (job: \"audio\": \"off\"); "
             "by default it goes along, cut to the frames rendered",
     .fronts = kRenderFront,
     .flagText = "off",
     .set =
         [](RenderSettings& s, Text t, Text source) {
           // The --no-audio flag has no value of its own: its flagText, "off", arrives here like
           // any other text. A job can also say "on".
           const std::string a = Lower(t);
           if (a != "on" && a != "off") {
             throw UsageError(source + " " + Quoted(t) + ": the audio is on or off");
           }
           s.audio = a == "on";
         },
     .write = [](const RenderSettings& s) { return s.audio ? OrderedJson() : OrderedJson("off"); }},
    {.name = "input_colorspace",
     .jobKey = "input_colorspace",
     .jobField = &Job::inputColorspace,
     .flags = "--input-colorspace",
     .help = "bt601, bt709 or bt2020: the YUV matrix of a movie input (default: its tag, else "
             "bt601, as FFmpeg reads it)",
     .fronts = kRenderFront,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           const std::string c = Lower(t);
           if (c != "bt601" && c != "bt709" && c != "bt2020") {
             throw UsageError(source + " " + Quoted(t) +
                              ": the colour space is bt601, bt709 or bt2020");
           }
           // The lower-case form is stored, so "BT709" is held and written back as "bt709", and
           // later code has one spelling to compare.
           s.inputColorspace = c;
         },
     .write =
         [](const RenderSettings& s) {
           return s.inputColorspace ? OrderedJson(*s.inputColorspace) : OrderedJson();
         }},
    {.name = "input_range",
     .jobKey = "input_range",
     .jobField = &Job::inputRange,
     .flags = "--input-range",
     .help =
         "tv (limited) or pc (full): the YUV range of a movie input (default: its tag, else tv)",
     .fronts = kRenderFront,
     .set =
         [](RenderSettings& s, Text t, Text source) {
           const std::string r = Lower(t);
           if (r != "tv" && r != "pc") {
             throw UsageError(source + " " + Quoted(t) + ": the range is tv or pc");
           }
           // As with the colour space, the checked lower-case word is stored, not the text as
           // typed.
           s.inputRange = r;
         },
     .write =
         [](const RenderSettings& s) {
           return s.inputRange ? OrderedJson(*s.inputRange) : OrderedJson();
         }},
    {.name = "mask",
     .jobKey = "masks",
     .jobField = &Job::masks,
     .flags = "--mask",
     .help = "Mask: SVG path data, @FILE.svg or @FILE.json; repeatable",
     .fronts = kRenderAndPreview,
     .repeatable = true,
     .set = [](RenderSettings& s, Text t, Text) { s.masks.push_back(t); },
     .write =
         [](const RenderSettings& s) {
           // An empty array is not null, so JobOf writes "masks": [] even when there are no masks.
           OrderedJson masks = OrderedJson::array();
           for (const std::string& m : s.masks) masks.push_back(m);
           return masks;
         }},
    {.name = "set",
     .jobKey = "params",
     .jobField = &Job::params,
     .flags = "--set",
     .help = "NAME=VALUE, repeatable, NAME exactly as registered",
     .fronts = kRenderAndPreview,
     .repeatable = true,
     .set = [](RenderSettings& s, Text t, Text) { SetParamAssignment(s, t); },
     .write =
         [](const RenderSettings& s) {
           // Starts as an object for the same reason: without tracks the job still gets "params":
           // {}.
           OrderedJson params = OrderedJson::object();
           // Parameters are keyed by name in the order of the tracks. If two tracks shared a name,
           // the later value would replace the earlier one at its place.
           for (const RenderSettings::Track& t : s.tracks)
             params[t.track.name] = TrackJson(t.track);
           return params;
         }},
    {.name = "writers",
     .flags = "--writers",
     .help = "Frames encoded at once (default: one per two cores, at most " +
             std::to_string(kDefaultWriters) + "); 1 to " + std::to_string(kMaxWriters),
     .fronts = kRenderFront,
     .set = [](RenderSettings& s, Text t,
               Text source) { s.writers = ParseInt(t, source, 1, kMaxWriters); },
     .write = [](const RenderSettings&) { return OrderedJson(); }},
    {.name = "renderers",
     .flags = "--renderers",
     .help = "Frames rendered at once, each by an effect instance of its own sharing "
             "--threads (default: from the effect and the frame size); 1 to " +
             std::to_string(kMaxRenderers),
     .fronts = kRenderFront,
     .set = [](RenderSettings& s, Text t,
               Text source) { s.renderers = ParseInt(t, source, 1, kMaxRenderers); },
     .write = [](const RenderSettings&) { return OrderedJson(); }},
};

}  // namespace

const std::vector<Setting>& SettingsTable() { return kTable; }

// The match is exact and goes by the row's name, which can differ from its job key: "mask" and
// "set" are found here, "masks" and "params" by FindJobKey.
const Setting* FindSetting(std::string_view name) {
  for (const Setting& row : SettingsTable()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

const Setting* FindJobKey(std::string_view jobKey) {
  // The writers and renderers rows have an empty job key. Without this test an empty argument
  // would match the first of them instead of finding nothing.
  if (jobKey.empty()) return nullptr;
  for (const Setting& row : SettingsTable()) {
    if (row.jobKey == jobKey) return &row;
  }
  return nullptr;
}

std::string FlagName(const Setting& setting) {
  // "-i,--input" is cut at the comma to "-i". "--depth" has no comma, so find returns npos and
  // substr keeps the whole string.
  return setting.flags.substr(0, setting.flags.find(','));
}

std::vector<std::string_view> JobKeys() {
  std::vector<std::string_view> keys;
  for (const Setting& row : SettingsTable()) {
    // The views point into the table's own strings rather than copies, which is sound because the
    // rows are never changed.
    if (!row.jobKey.empty()) keys.push_back(row.jobKey);
  }
  return keys;
}

OrderedJson JobOf(const RenderSettings& settings, unsigned fronts) {
  OrderedJson job = OrderedJson::object();
  for (const Setting& row : SettingsTable()) {
    // One shared bit is enough to take a row. With kPreviewFront alone, "output" is skipped since
    // only the render front-end takes it, while "quality" is kept.
    if (row.jobKey.empty() || (row.fronts & fronts) == 0) continue;
    OrderedJson value = row.write(settings);
    // An ordered_json object keeps its keys in the order they were added, so the job follows the
    // table and not the alphabet.
    if (!value.is_null()) job[row.jobKey] = std::move(value);
  }
  return job;
}

}  // namespace core
