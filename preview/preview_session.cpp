// The preview's settings, renders and job files.
#include "preview/preview_session.h"

#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "core/file_names.h"
#include "core/frames.h"
#include "core/keyframes.h"
#include "core/mask_files.h"
#include "core/messages.h"
#include "core/param_listing.h"
#include "core/plugin_search.h"
#include "core/render_settings.h"
#include "core/settings_table.h"
#include "core/text.h"
#include "core/value_parse.h"
#include "media/encode_options.h"
#include "media/image_file.h"
#include "media/movie_file.h"
#include "preview/param_values.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"

namespace preview {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Files the page offers as layers, by extension.
const char* const kImageExtensions[] = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".exr",
                                        ".bmp", ".tga", ".webp", ".dpx", ".hdr"};

std::string Absolute(const std::string& path, const fs::path& base) {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  return (base / path).lexically_normal().string();
}

// A layer entry's file names relative to `folder` (for a job file written
// there).
void RelativeLayerFiles(OrderedJson& entry, const fs::path& folder) {
  ForEachLayerFile(entry, [&](OrderedJson& v) {
    v = fs::path(v.get<std::string>()).lexically_relative(folder).string();
  });
}

std::string Relative(const std::string& path, const fs::path& folder) {
  if (path.empty() || folder.empty()) return path;
  return fs::path(path).lexically_relative(folder).string();
}

// The view's exposure in stops from a request's "exposure" (0 without one).
double ExposureOf(const Json& request) {
  if (!request.is_object() || !request.contains("exposure")) return 0.0;
  const Json& e = request["exposure"];
  if (!e.is_number() || !std::isfinite(e.get<double>()) || std::fabs(e.get<double>()) > 20) {
    throw core::UsageError("exposure: expected a number of stops from -20 to 20");
  }
  return e.get<double>();
}

// The render's scale from a request's "resolution", by the rule a job's
// "resolution" follows.
uint32_t DownsampleOf(const std::string& text) {
  core::RenderSettings scale;
  core::SetSetting(scale, "resolution", text, "\"resolution\"");
  return scale.downsample;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MaskLabel(size_t i) { return "masks[" + std::to_string(i) + "]"; }

// A mask given as "@FILE", not as path data.
bool IsMaskFile(const std::string& maskText) { return maskText.size() > 1 && maskText[0] == '@'; }

}  // namespace

// What a request renders with, once the run holds its settings.
struct PreviewSession::Prepared {
  int64_t frame = 0;
  render_host::Depth depth = render_host::Depth::k8;
  media::EncodeOptions encoding;  // as a render of the job to PNG would write
};

PreviewSession::PreviewSession(const cli::RenderOptions& cli) {
  const fs::path cwd = fs::current_path();
  // Taken as `render` takes them, but for the output, which is the page.
  core::RenderSettings rs = SettingsFromOptions(cli, false);

  pluginPath_ = core::ResolvePlugin(rs.plugin);
  pluginName_ = core::PluginDisplayName(pluginPath_);
  input_ = Absolute(rs.input, cwd);
  rs.input = input_;
  movieInput_ = core::IsMovieFile(input_);
  if (!rs.output.empty()) output_ = Absolute(rs.output, cwd);
  if (!rs.jobFile.empty()) {
    jobFile_ = Absolute(rs.jobFile, cwd);
    allowed_.AddFolderOf(rs.jobFile);
  }
  // The one instance of the session.
  run_ = std::make_unique<core::EffectRun>(core::OpenPlugin(pluginPath_), pluginName_);
  params_ = run_->instance().params();

  ReadInputLayout(rs);
  OrderedJson s = SettingsJson(rs, cwd);
  std::vector<std::string> layerFiles;
  s["params"] = TracksJson(rs, cwd, layerFiles);

  // The folders the page may read from: those of the files given, and the
  // working directory.
  allowed_.AddFolder(cwd);
  allowed_.AddFolderOf(input_);
  for (const std::string& f : layerFiles) allowed_.AddFolderOf(f);
  ChooseLayers(layerFiles);
  MakeScratch();
  settings_ = s;
  CheckAtStart(rs, cli);
}

// The settings in job-file form, every file absolute.
OrderedJson PreviewSession::SettingsJson(const core::RenderSettings& rs, const fs::path& cwd) {
  // The job keys a preview takes, from the table.
  OrderedJson s = core::JobOf(rs, core::kPreviewFront);
  s["plugin"] = rs.plugin.find('/') != std::string::npos ? Absolute(rs.plugin, cwd) : rs.plugin;
  s["input"] = input_;
  OrderedJson masks = OrderedJson::array();
  for (const std::string& m : rs.masks) {
    if (IsMaskFile(m)) {
      masks.push_back("@" + Absolute(m.substr(1), cwd));
      allowed_.AddFolderOf(m.substr(1));
    } else {
      masks.push_back(m);
    }
  }
  s["masks"] = masks;
  return s;
}

// Parameters by their registered names; a later track of a parameter
// replaces an earlier one, as in a render. `layerFiles` gets the layer files
// named, absolute.
OrderedJson PreviewSession::TracksJson(const core::RenderSettings& rs, const fs::path& cwd,
                                       std::vector<std::string>& layerFiles) const {
  OrderedJson params = OrderedJson::object();
  for (const core::RenderSettings::Track& t : rs.tracks) {
    const render_host::ParamInfo* info = nullptr;
    try {
      info = &core::FindParam(params_, t.track.name);
    } catch (const std::exception& e) {
      throw core::UsageError(t.source + ": " + e.what());
    }
    auto typed = [&](const std::string& text) -> OrderedJson {
      if (info->type != PF_Param_LAYER) return TypedValue(*info, text);
      const std::string file(core::Trimmed(text));
      if (IsSelfOrNone(file)) return file;
      const std::string path = Absolute(Absolute(file, t.folder), cwd);
      layerFiles.push_back(path);
      return path;
    };
    OrderedJson entry;
    if (t.track.keys.size() == 1) {
      entry = typed(t.track.keys.front().value);
    } else {
      entry = OrderedJson::array();
      for (const core::Keyframe& key : t.track.keys) entry.push_back({key.frame, typed(key.value)});
    }
    params[info->name] = std::move(entry);
  }
  return params;
}

namespace {

// Image files named NAME + frame number + EXT, two or more alike, become
// one frame-number pattern ("name_%04d.png"; "%d" for numbers of varying
// length without leading zeros), which a render reads at its frame; the
// other files stay as they are. `files` is sorted.
std::vector<std::string> SequencesOf(const std::vector<std::string>& files) {
  struct Numbered {
    std::string file;
    size_t digits;
    bool leadingZero;
  };
  std::map<std::pair<std::string, std::string>, std::vector<Numbered>> groups;
  std::vector<std::string> out;
  for (const std::string& f : files) {
    const fs::path path(f);
    const std::string stem = path.stem().string();
    size_t start = stem.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) --start;
    // A '%' would be read as part of a pattern.
    if (start == stem.size() || f.find('%') != std::string::npos) {
      out.push_back(f);
      continue;
    }
    const std::string prefix = (path.parent_path() / stem.substr(0, start)).string();
    groups[{prefix, path.extension().string()}].push_back(
        {f, stem.size() - start, stem[start] == '0' && stem.size() - start > 1});
  }
  for (const auto& group : groups) {
    const auto& [prefix, extension] = group.first;
    const auto& members = group.second;
    const size_t firstDigits = members.front().digits;
    const bool sameLength = std::all_of(members.begin(), members.end(),
                                        [&](const Numbered& n) { return n.digits == firstDigits; });
    const bool noZeros = std::none_of(members.begin(), members.end(),
                                      [](const Numbered& n) { return n.leadingZero; });
    if (members.size() < 2 || (!sameLength && !noZeros)) {
      for (const Numbered& n : members) out.push_back(n.file);
      continue;
    }
    const std::string number = sameLength && members.front().digits > 1
                                   ? "%0" + std::to_string(members.front().digits) + "d"
                                   : "%d";
    std::string pattern = prefix;
    pattern += number;
    pattern += extension;
    out.push_back(std::move(pattern));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The layers the page offers: image files beside the input, a sequence of
// them as one entry, then those given.
void PreviewSession::ChooseLayers(const std::vector<std::string>& layerFiles) {
  std::set<std::string> seen;
  std::error_code ec;
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(fs::path(input_).parent_path(), ec)) {
    std::string ext = core::Lowered(entry.path().extension().string());
    if (!entry.is_regular_file(ec)) continue;
    if (std::find(std::begin(kImageExtensions), std::end(kImageExtensions), ext) ==
        std::end(kImageExtensions)) {
      continue;
    }
    beside.push_back(entry.path().lexically_normal().string());
  }
  std::sort(beside.begin(), beside.end());
  for (const std::string& f : SequencesOf(beside)) {
    if (seen.insert(f).second) layerChoices_.push_back(f);
  }
  for (const std::string& f : layerFiles) {
    if (seen.insert(f).second) layerChoices_.push_back(f);
  }
}

// A private folder for encoding renders.
void PreviewSession::MakeScratch() {
  std::string scratch = (fs::temp_directory_path() / "fxhost-preview-XXXXXX").string();
  if (!mkdtemp(scratch.data())) {
    throw core::Failure("cannot make a temporary folder in " +
                        core::Quoted(fs::temp_directory_path().string()));
  }
  scratch_ = scratch;
}

// The input's size and channels, from the first frame's file or the movie,
// as `render` reads them. A movie is a sequence: every frame of it unless
// the frames are given.
void PreviewSession::ReadInputLayout(core::RenderSettings& rs) {
  if (movieInput_) {
    media::MovieReader movie(input_, "input");
    inputWidth_ = movie.width();
    inputHeight_ = movie.height();
    inputDeep_ = movie.deep();
    inputAlpha_ = movie.hasAlpha();
    inputGrey_ = movie.grey();
    if (!rs.frames) {
      const int64_t count = movie.FrameCount();
      if (count == 0)
        throw core::Failure("input " + core::Quoted(input_) + ": the movie holds no frames");
      rs.frames = core::FrameRange{1, count};
    }
    return;
  }
  if (core::HasFramePattern(input_) && !rs.frames) {
    throw core::UsageError(core::Quoted(input_) +
                           " has a frame number pattern; give the frames with --frames A-B");
  }
  const media::ImageHeader header =
      media::ReadImageHeader(core::AtFrame(input_, rs.frames ? rs.frames->first : 0), "input");
  inputWidth_ = header.width;
  inputHeight_ = header.height;
  inputDeep_ = header.deep;
  inputFloat_ = header.floatBits != 0;
  inputAlpha_ = header.alpha;
  inputGrey_ = header.grey;
}

// Everything once, so that a bad value fails before the server starts: the
// settings as given (masks named as on the command line), and the first
// frame's input and layer files read.
void PreviewSession::CheckAtStart(const core::RenderSettings& rs, const cli::RenderOptions& cli) {
  if (const std::optional<std::string> compression = cli.Given("compression")) {
    // Named as the user wrote it; the renders read it again from the settings.
    media::ParseCompression(
        output_.empty() ? "png" : media::OutputFormatFor(output_).value_or("png"), *compression,
        "--compression");
  }
  for (const core::RunWarning& w : run_->Reset(rs)) core::PrintWarning(w.text);
  const int64_t first = FrameOf(Json::object());
  const render_host::Depth depth = DepthOf(rs);
  InputAt(first, depth);
  for (const std::string& file : run_->LayerFilesAt(first)) {
    LayerFile(Absolute(file, fs::current_path()), first, depth);
  }
}

PreviewSession::~PreviewSession() {
  std::error_code ec;
  if (!scratch_.empty()) fs::remove_all(scratch_, ec);
}

int64_t PreviewSession::FrameOf(const Json& request) const {
  std::optional<core::FrameRange> range;
  {
    std::lock_guard lock(settingsMutex_);
    if (settings_.contains("frames") && settings_["frames"].is_string()) {
      range = core::ParseFrameRange(settings_["frames"].get<std::string>());
    }
  }
  if (!request.is_object() || !request.contains("frame")) return range ? range->first : 0;
  const Json& f = request["frame"];
  if (!f.is_number_integer()) throw core::UsageError("frame: expected a whole number");
  const int64_t frame = f.get<int64_t>();
  if (range && (frame < range->first || frame > range->last)) {
    throw core::UsageError("frame " + std::to_string(frame) + ": outside the frames " +
                           std::to_string(range->first) + "-" + std::to_string(range->last));
  }
  return frame;
}

OrderedJson PreviewSession::Merged(const Json& request) const {
  if (!request.is_object()) throw core::UsageError("the request body is not a JSON object");
  std::lock_guard lock(settingsMutex_);
  OrderedJson s = settings_;
  for (const auto& [key, value] : request.items()) {
    if (key == "frame" || key == "resolution" || key == "exposure") continue;
    if (core::FindJobKey(key) == nullptr) {
      throw core::UsageError(
          "request: unknown key " + core::Quoted(key) +
          "; settings take the job file's keys, and \"frame\", \"resolution\" and \"exposure\"");
    }
    if (key == "output") continue;  // a preview writes no files
    s[key] = value;
  }
  auto fixed = [&](const char* key, const std::string& current) {
    if (!s[key].is_string())
      throw core::UsageError(std::string("request: ") + key + ": expected a string");
    std::string given = s[key].get<std::string>();
    if (std::string(key) == "input") given = Absolute(given, fs::current_path());
    if (std::string(key) == "plugin" && given != current)
      given = core::PluginDisplayName(core::ResolvePlugin(given));
    if (given != current && given != settings_[key].get<std::string>()) {
      throw core::UsageError(std::string("request: ") + key + " " +
                             core::Quoted(s[key].get<std::string>()) + ": a preview keeps its " +
                             key + " (" + core::Quoted(current) + ")");
    }
    s[key] = settings_[key];
  };
  fixed("plugin", pluginName_);
  fixed("input", input_);
  // Files are held absolute; a request's relative ones are the working
  // directory's, as on the command line.
  const fs::path cwd = fs::current_path();
  if (s["masks"].is_array()) {
    for (OrderedJson& m : s["masks"]) {
      if (!m.is_string()) continue;
      const std::string text = m.get<std::string>();
      if (IsMaskFile(text)) m = "@" + Absolute(text.substr(1), cwd);
    }
  }
  if (s["params"].is_object()) {
    for (auto& [name, entry] : s["params"].items()) {
      for (const render_host::ParamInfo& info : params_) {
        if (info.name == name && info.type == PF_Param_LAYER) {
          ForEachLayerFile(entry, [&](OrderedJson& v) {
            v = Absolute(std::string(core::Trimmed(v.get<std::string>())), cwd);
          });
        }
      }
    }
  }
  return s;
}

render_host::Depth PreviewSession::DepthOf(const core::RenderSettings& rs) const {
  if (rs.depth) return *rs.depth;
  if (inputFloat_) return render_host::Depth::kFloat;
  return inputDeep_ ? render_host::Depth::k16 : render_host::Depth::k8;
}

namespace {

// The 8-bit code of a value in 0..1 after sRGB encoding, rounded to the
// nearest: the first code whose upper threshold (the linear value that
// encodes to code + 0.5) lies above it.
uint8_t SrgbCode(float linear) {
  static const std::array<float, 255> kThresholds = [] {
    std::array<float, 255> t{};
    for (int k = 0; k < 255; ++k) {
      const double e = (k + 0.5) / 255.0;
      t[k] = static_cast<float>(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  if (!(linear > 0.0f)) return 0;  // NaN too
  return static_cast<uint8_t>(std::upper_bound(kThresholds.begin(), kThresholds.end(), linear) -
                              kThresholds.begin());
}

uint8_t UnitCode(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
}

}  // namespace

render_host::World ViewOfFloat(const render_host::World& world, double exposure,
                               const RowRunner& rows) {
  const int w = world.width(), h = world.height();
  render_host::World view(w, h, render_host::Depth::k8);
  const float gain = static_cast<float>(std::exp2(exposure));
  rows(h, w, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      for (int x = 0; x < w; ++x) {
        const PF_PixelFloat& p = world.AtFloat(x, y);
        view.At8(x, y) = {UnitCode(p.alpha), SrgbCode(p.red * gain), SrgbCode(p.green * gain),
                          SrgbCode(p.blue * gain)};
      }
    }
  });
  return view;
}

std::shared_ptr<const render_host::World> PreviewSession::InputAt(int64_t frame,
                                                                  render_host::Depth depth) {
  if (movieInput_) return cache_.Get(input_, depth, "input", frame);
  return cache_.Get(core::AtFrame(input_, frame), depth, "input");
}

std::shared_ptr<const render_host::World> PreviewSession::LayerFile(const std::string& path,
                                                                    int64_t frame,
                                                                    render_host::Depth depth) {
  // Judged and read by one descriptor: a link swapped in between cannot
  // lead the read elsewhere.
  const OpenedFile file = allowed_.Open(path, "layer");
  return cache_.Get(path, file, depth, "layer", frame);
}

// The settings as the run holds them, with each mask file's time and size,
// which a reset reads again.
std::string PreviewSession::AppliedKey(const OrderedJson& settings) const {
  std::string key = settings.dump();
  for (const OrderedJson& m : settings.value("masks", OrderedJson::array())) {
    if (!m.is_string()) continue;
    const std::string text = m.get<std::string>();
    if (!IsMaskFile(text)) continue;
    std::error_code ec;
    const auto time = fs::last_write_time(text.substr(1), ec).time_since_epoch().count();
    const uintmax_t size = ec ? 0 : fs::file_size(text.substr(1), ec);
    key += '\n' + std::to_string(time) + ' ' + std::to_string(ec ? 0 : size);
  }
  return key;
}

OpenedFile PreviewSession::OpenMaskFile(const std::string& file, size_t index) const {
  if (!allowed_.Allows(file)) {
    throw RefusedFile(MaskLabel(index) + ": the mask file " + core::Quoted(file) +
                      " is outside the folders this preview reads");
  }
  return allowed_.Open(file, MaskLabel(index) + ": mask file");
}

PreviewSession::Prepared PreviewSession::Prepare(const OrderedJson& settings, int64_t frame,
                                                 uint32_t downsample) {
  // The run already holds these settings: only the resolution may differ,
  // which is the instance's downsample alone.
  std::string key = AppliedKey(settings);
  if (applied_ != nullptr && key == appliedKey_) {
    run_->instance().SetDownsample({1, downsample}, {1, downsample});
    Prepared p = *applied_;
    p.frame = frame;
    return p;
  }
  appliedKey_.clear();
  applied_.reset();
  // The settings are read as `render --job` reads a job file, and applied
  // by the same run.
  const fs::path cwd = fs::current_path();
  // Its own settings, whose plug-in the user gave and a request cannot change.
  core::RenderSettings rs = core::SettingsFromJobText(settings.dump(), "settings", cwd.string(),
                                                      core::JobModules::kAllowed);
  rs.downsample = downsample;
  for (size_t i = 0; i < rs.masks.size(); ++i) rs.maskLabels.push_back(MaskLabel(i));
  // Mask files judged and read by one descriptor each, held until the
  // reset has read them.
  std::vector<core::RunMask> masks = core::MasksOf(rs);
  std::vector<OpenedFile> opened;
  opened.reserve(masks.size());
  for (size_t i = 0; i < masks.size(); ++i) {
    if (!IsMaskFile(masks[i].text)) continue;
    opened.push_back(OpenMaskFile(masks[i].text.substr(1), i));
    masks[i].readFrom = opened.back().path();
  }

  Prepared p;
  p.frame = frame;
  p.depth = DepthOf(rs);
  // The job's compression, when it is one for PNG: a job that writes
  // another format says nothing of how the preview's PNG is written.
  const std::optional<std::string> format =
      output_.empty() ? "png" : media::OutputFormatFor(output_);
  if (rs.compression && format == "png") {
    p.encoding = media::ParseCompression("png", *rs.compression, "\"compression\"");
  }
  p.encoding.inputAlpha = inputAlpha_;
  p.encoding.inputGrey = inputGrey_;
  run_->Reset(rs, std::move(masks));
  size_t vertices = 0;
  for (const render_host::Mask& mask : run_->instance().masks()) {
    for (const render_host::MaskKey& key : mask.keys) vertices += key.shape.vertices.size();
  }
  if (vertices > kMaxMaskVertices) {
    throw core::UsageError("masks: " + std::to_string(vertices) + " vertices, more than the " +
                           std::to_string(kMaxMaskVertices) + " a preview takes");
  }
  appliedKey_ = std::move(key);
  applied_ = std::make_unique<Prepared>(p);
  return p;
}

std::string PreviewSession::EncodePng(const render_host::World& world,
                                      const media::EncodeOptions& options) {
  const fs::path file = scratch_ / "render.png";
  media::WriteImage(world, file.string(), file.string(), options);
  std::string bytes = ReadBytes(file);
  std::error_code ec;
  fs::remove(file, ec);
  return bytes;
}

// The render's pixels as its PNG holds them, each expanded to RGBA: an 8-bit
// world's channels as they are, a 16-bit world's scaled to 0..65535 as the
// file's are, big-endian. (The PNG drops alpha or colour only where every
// pixel is opaque or grey, so expanding loses nothing.) Rows are shared out
// on the instance's workers.
std::string PreviewSession::Pixels(const render_host::World& world) {
  const int w = world.width(), h = world.height();
  const bool deep = world.depth() == render_host::Depth::k16;
  const size_t rowBytes = static_cast<size_t>(w) * (deep ? 8 : 4);
  std::string out(rowBytes * static_cast<size_t>(h), '\0');
  run_->instance().ParallelRows(h, w, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      auto* d = reinterpret_cast<unsigned char*>(out.data() + rowBytes * static_cast<size_t>(y));
      if (!deep) {
        const PF_Pixel* s = &world.At8(0, y);
        for (int x = 0; x < w; ++x, d += 4) {
          d[0] = s[x].red, d[1] = s[x].green, d[2] = s[x].blue, d[3] = s[x].alpha;
        }
        continue;
      }
      const PF_Pixel16* s = &world.At16(0, y);
      for (int x = 0; x < w; ++x, d += 8) {
        const uint16_t c[4] = {media::WorldToFile16(s[x].red), media::WorldToFile16(s[x].green),
                               media::WorldToFile16(s[x].blue), media::WorldToFile16(s[x].alpha)};
        for (size_t k = 0; k < 4; ++k) {
          d[2 * k] = static_cast<unsigned char>(c[k] >> 8);
          d[2 * k + 1] = static_cast<unsigned char>(c[k] & 0xff);
        }
      }
    }
  });
  return out;
}

RowRunner PreviewSession::Rows() {
  return [this](int32_t height, int32_t width, const std::function<void(int32_t, int32_t)>& work) {
    run_->instance().ParallelRows(height, width, work);
  };
}

void PreviewSession::Cancel() noexcept {
  // Noted before the instance is told, so that a render that finds itself
  // cancelled finds the note too.
  cancelled_.store(true);
  run_->instance().Cancel();
}

PreviewRender PreviewSession::Render(const Json& request, Transport transport,
                                     const std::function<bool()>& superseded) {
  using Clock = std::chrono::steady_clock;
  auto msSince = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  const Clock::time_point start = Clock::now();
  const OrderedJson settings = Merged(request);
  const int64_t frame = FrameOf(request);
  uint32_t downsample = 1;
  if (request.contains("resolution")) {
    if (!request["resolution"].is_string()) throw core::UsageError("resolution: expected a string");
    downsample = DownsampleOf(request["resolution"].get<std::string>());
  }
  const double exposure = ExposureOf(request);  // checked whatever the render's depth
  const Prepared p = Prepare(settings, frame, downsample);
  const fs::path cwd = fs::current_path();
  std::shared_ptr<const render_host::World> input = InputAt(frame, p.depth);
  PreviewRender r;
  r.prepareMs = msSince(start);

  // A cancel from here on is this render's: one that came before belonged
  // to a render that has ended, and `superseded` tells whether this one is
  // still wanted.
  cancelled_.store(false);
  run_->instance().ClearCancel();
  if (superseded && superseded()) throw RenderCancelled("superseded by a newer render request");
  const Clock::time_point rendering = Clock::now();
  // The output world is kept between requests: a render of the same size
  // renders into the same memory.
  const PF_Err err = run_->Render(frame, std::move(input), &outputWorld_,
                                  [&](const std::string& file, int64_t at) {
                                    return LayerFile(Absolute(file, cwd), at, p.depth);
                                  });
  r.renderMs = msSince(rendering);
  if (err == PF_Interrupt_CANCEL && cancelled_.load()) {
    throw RenderCancelled("cancelled by a newer render request");
  }
  if (err != PF_Err_NONE) throw RenderFailed(run_->FailureText(frame, err));
  const Clock::time_point encoding = Clock::now();
  std::optional<render_host::World> view;
  if (outputWorld_.depth() == render_host::Depth::kFloat) {
    view = ViewOfFloat(outputWorld_, exposure, Rows());
  }
  const render_host::World& shown = view ? *view : outputWorld_;
  if (transport == Transport::kPng) {
    r.body = EncodePng(shown, p.encoding);
    r.format = "png";
  } else {
    r.body = Pixels(shown);
    r.format = shown.depth() == render_host::Depth::k16 ? "rgba16be" : "rgba8";
  }
  r.encodeMs = msSince(encoding);
  r.frame = frame;
  r.width = outputWorld_.width();
  r.height = outputWorld_.height();
  std::lock_guard lock(settingsMutex_);
  settings_ = settings;
  return r;
}

std::string PreviewSession::InputPng(std::optional<int64_t> frame) {
  Json request = Json::object();
  if (frame) request["frame"] = *frame;
  const int64_t f = FrameOf(request);
  render_host::Depth depth = inputFloat_  ? render_host::Depth::kFloat
                             : inputDeep_ ? render_host::Depth::k16
                                          : render_host::Depth::k8;
  {
    std::lock_guard lock(settingsMutex_);
    if (settings_.contains("depth") && settings_["depth"].is_number_integer()) {
      const int bits = settings_["depth"].get<int>();
      depth = bits == 32   ? render_host::Depth::kFloat
              : bits == 16 ? render_host::Depth::k16
                           : render_host::Depth::k8;
    }
  }
  const std::shared_ptr<const render_host::World> input = InputAt(f, depth);
  if (input->depth() == render_host::Depth::kFloat) {
    return EncodePng(ViewOfFloat(*input, ExposureOf(request), Rows()), media::EncodeOptions());
  }
  return EncodePng(*input, media::EncodeOptions());
}

OrderedJson PreviewSession::Params(std::optional<int64_t> frame) const {
  Json request = Json::object();
  if (frame) request["frame"] = *frame;
  const int64_t f = FrameOf(request);
  OrderedJson settings;
  {
    std::lock_guard lock(settingsMutex_);
    settings = settings_;
  }
  const core::RenderSettings rs = core::SettingsFromJobText(
      settings.dump(), "settings", fs::current_path().string(), core::JobModules::kAllowed);
  const std::vector<render_host::ParamInfo>& infos = params_;
  OrderedJson list = core::ParamsJson(infos);
  for (OrderedJson& item : list) {
    const int index = item["index"].get<int>();
    const render_host::ParamInfo& info =
        *std::find_if(infos.begin(), infos.end(),
                      [&](const render_host::ParamInfo& p) { return p.index == index; });
    const core::ParamTrack* track = nullptr;
    for (const core::RenderSettings::Track& t : rs.tracks) {
      if (t.track.name == info.name) track = &t.track;
    }
    if (info.type == PF_Param_GROUP_START || info.type == PF_Param_GROUP_END) continue;
    item["value"] = ValueAt(info, track, static_cast<double>(f), inputWidth_, inputHeight_);
    item["keyframed"] = track && track->keys.size() > 1;
  }

  OrderedJson doc;
  doc["plugin"] = pluginName_;
  doc["input"] = {{"path", input_}, {"width", inputWidth_}, {"height", inputHeight_}};
  doc["frame"] = f;
  // The frames the slider spans: the given range, else the keyframes'.
  std::optional<core::FrameRange> range = rs.frames;
  if (!range) {
    for (const core::RenderSettings::Track& track : rs.tracks) {
      const core::ParamTrack& t = track.track;
      if (t.keys.size() < 2) continue;
      const auto first = static_cast<int64_t>(std::floor(t.keys.front().frame));
      const auto last = static_cast<int64_t>(std::ceil(t.keys.back().frame));
      if (!range) range = core::FrameRange{first, last};
      range->first = std::min(range->first, first);
      range->last = std::max(range->last, last);
    }
  }
  doc["frames"] =
      range ? OrderedJson{{"first", range->first}, {"last", range->last}} : OrderedJson(nullptr);
  OrderedJson layers = OrderedJson::array({"self", "none"});
  for (const std::string& f : layerChoices_) layers.push_back(f);
  doc["layers"] = layers;
  doc["masks"] = settings.value("masks", OrderedJson::array());
  doc["params"] = list;
  return doc;
}

OrderedJson PreviewSession::Job(const fs::path& folder) const {
  OrderedJson s;
  {
    std::lock_guard lock(settingsMutex_);
    s = settings_;
  }
  OrderedJson job;
  job["plugin"] = s["plugin"];
  job["input"] = Relative(input_, folder);
  std::string output = output_;
  if (output.empty()) {
    // Beside the job file, as `render --job` resolves it.
    bool several = core::HasFramePattern(input_);
    if (s.contains("frames")) {
      const core::FrameRange r = core::ParseFrameRange(s["frames"].get<std::string>());
      several = several || r.last > r.first;
    }
    output = several ? "preview_%04d.png" : "preview.png";
  } else {
    output = Relative(output, folder);
  }
  job["output"] = output;
  // The values of the table's settings that a preview takes; files and
  // lists are written here, relative to `folder`.
  for (const core::Setting& row : core::SettingsTable()) {
    if (row.jobKey.empty() || (row.fronts & core::kPreviewFront) == 0) continue;
    if (row.jobPath != core::JobPath::kAsWritten || row.repeatable) continue;
    if (s.contains(row.jobKey)) job[row.jobKey] = s[row.jobKey];
  }
  OrderedJson masks = OrderedJson::array();
  for (const OrderedJson& m : s.value("masks", OrderedJson::array())) {
    const std::string text = m.get<std::string>();
    masks.push_back(IsMaskFile(text) ? "@" + Relative(text.substr(1), folder) : text);
  }
  job["masks"] = masks;
  OrderedJson params = s.value("params", OrderedJson::object());
  if (!folder.empty()) {
    for (auto& [name, entry] : params.items()) {
      for (const render_host::ParamInfo& info : params_) {
        if (info.name == name && info.type == PF_Param_LAYER) RelativeLayerFiles(entry, folder);
      }
    }
  }
  job["params"] = params;
  return job;
}

OrderedJson PreviewSession::MaskShapes(const Json& request) const {
  if (!request.is_object() || !request.contains("masks") || !request["masks"].is_array()) {
    throw core::UsageError("request: expected {\"masks\": [...]}");
  }
  const int64_t frame = FrameOf(request);
  double fps = 24.0;
  {
    std::lock_guard lock(settingsMutex_);
    if (settings_.contains("fps") && settings_["fps"].is_string()) {
      const auto [n, d] = core::ParseRate(settings_["fps"].get<std::string>());
      fps = static_cast<double>(n) / d;
    }
  }
  OrderedJson list = OrderedJson::array();
  size_t vertices = 0;
  const Json& masks = request["masks"];
  for (size_t i = 0; i < masks.size(); ++i) {
    const std::string label = MaskLabel(i);
    if (!masks[i].is_string()) throw core::UsageError(label + ": expected a string");
    const std::string text = masks[i].get<std::string>();
    std::vector<render_host::Mask> loaded;
    try {
      if (IsMaskFile(text)) {
        const OpenedFile file = OpenMaskFile(text.substr(1), i);
        loaded = core::ReadMaskFile(text.substr(1), fps, file.path());
      } else {
        loaded = core::LoadMasks(text, fps);
      }
    } catch (const core::ToolError&) {
      throw;
    } catch (const std::exception& e) {
      throw core::UsageError(label + ": " + e.what());
    }
    for (const render_host::Mask& mask : loaded) {
      if (mask.keys.empty()) continue;
      const render_host::MaskShape shape = mask.ShapeAt(static_cast<double>(frame) / fps);
      vertices += shape.vertices.size();
      if (vertices > kMaxMaskVertices) {
        throw core::UsageError(label + ": the masks hold more than " +
                               std::to_string(kMaxMaskVertices) + " vertices");
      }
      OrderedJson vs = OrderedJson::array();
      for (const render_host::MaskVertex& v : shape.vertices) {
        vs.push_back(
            {v.point.x, v.point.y, v.inTangent.x, v.inTangent.y, v.outTangent.x, v.outTangent.y});
      }
      list.push_back({{"source", i},
                      {"closed", shape.closed},
                      {"keyframed", mask.keys.size() > 1},
                      {"vertices", vs}});
    }
  }
  return {{"masks", list}};
}

std::vector<std::string> PreviewSession::FilesRead() const {
  OrderedJson s;
  {
    std::lock_guard lock(settingsMutex_);
    s = settings_;
  }
  std::vector<int64_t> frames{0};
  if (s.contains("frames") && s["frames"].is_string()) {
    const core::FrameRange r = core::ParseFrameRange(s["frames"].get<std::string>());
    frames.clear();
    for (int64_t k = 0; k <= std::min<int64_t>(r.last - r.first, 1000000); ++k) {
      frames.push_back(r.first + k);
    }
  }
  std::vector<std::string> patterns{input_};
  for (const OrderedJson& m : s.value("masks", OrderedJson::array())) {
    const std::string text = m.is_string() ? m.get<std::string>() : std::string();
    if (IsMaskFile(text)) patterns.push_back(text.substr(1));
  }
  OrderedJson params = s.value("params", OrderedJson::object());
  for (auto& [name, entry] : params.items()) {
    for (const render_host::ParamInfo& info : params_) {
      if (info.name != name || info.type != PF_Param_LAYER) continue;
      ForEachLayerFile(entry, [&](OrderedJson& v) { patterns.push_back(v.get<std::string>()); });
    }
  }
  std::vector<std::string> files;
  if (!jobFile_.empty()) files.push_back(jobFile_);
  for (const std::string& pattern : patterns) {
    if (!core::HasFramePattern(pattern)) {
      files.push_back(pattern);
      continue;
    }
    for (int64_t f : frames) files.push_back(core::AtFrame(pattern, f));
  }
  return files;
}

}  // namespace preview
