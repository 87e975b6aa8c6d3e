// Reading job files.
#include "core/job_file.h"

#include <filesystem>

#include "core/json_read.h"
#include "core/parse_error.h"
#include "core/text.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A parameter value as the text --set would take.
std::string ValueText(const JsonAt& at) {
  const json& v = at.value();
  if (v.is_number()) return FormatNumber(at.Number());
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
  if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
    return FormatNumber(at[0].Number()) + "," + FormatNumber(at[1].Number());
  }
  at.Fail(
      std::string("expected a number, a string, true or false, or a point [x, y], not ") +
      (v.is_array() ? "an array of " + std::to_string(v.size()) : std::string(JsonTypeName(v))));
}

ParamTrack ReadTrack(const std::string& name, const JsonAt& at) {
  ParamTrack track;
  track.name = name;
  const json& v = at.value();
  const bool keyframed = v.is_array() && !v.empty() && v[0].is_array();
  if (!keyframed) {
    if (v.is_array() && v.empty())
      at.Fail("expected keyframes [[frame, value], ...] or a point [x, y]");
    track.keys.push_back({0.0, ValueText(at), at.pointer()});
    return track;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    const JsonAt key = at[i];
    const json::array_t& pair = key.Array();
    if (pair.size() != 2) {
      key.Fail("expected a keyframe [frame, value], not an array of " +
               std::to_string(pair.size()));
    }
    const double frame = key[0].Number();
    if (!track.keys.empty() && frame <= track.keys.back().frame) {
      key[0].Fail("frame " + FormatNumber(frame) + " does not come after frame " +
                  FormatNumber(track.keys.back().frame));
    }
    track.keys.push_back({frame, ValueText(key[1]), key[1].pointer()});
  }
  return track;
}

std::optional<std::string> OptionalText(const JsonAt& root, const char* key, bool numberAllowed) {
  if (!root.value().contains(key)) return std::nullopt;
  const JsonAt at = root[key];
  if (numberAllowed && at.value().is_number()) return std::to_string(at.Integer());
  if (numberAllowed && !at.value().is_string()) {
    at.Fail(std::string("expected a string or a whole number, not ") + JsonTypeName(at.value()));
  }
  return at.String();
}

}  // namespace

Job ReadJobFromString(std::string_view text, const std::string& source, const std::string& folder) {
  const json doc = ParseJsonDocument(text, source);
  const JsonAt root(doc, json::json_pointer(), source);
  root.Object();
  root.OnlyKeys({"plugin", "input", "output", "frames", "fps", "quality", "resolution",
                 "pixel_aspect", "depth", "threads", "compression", "codec", "masks", "params"});
  Job job;
  job.folder = folder;
  if (doc.contains("plugin")) job.plugin = root["plugin"].String();
  if (doc.contains("input")) job.input = root["input"].String();
  if (doc.contains("output")) job.output = root["output"].String();
  job.frames = OptionalText(root, "frames", true);
  job.fps = OptionalText(root, "fps", true);
  job.quality = OptionalText(root, "quality", false);
  job.resolution = OptionalText(root, "resolution", false);
  job.pixelAspect = OptionalText(root, "pixel_aspect", true);
  job.compression = OptionalText(root, "compression", true);
  job.codec = OptionalText(root, "codec", false);
  if (doc.contains("depth")) job.depth = root["depth"].Integer();
  if (doc.contains("threads")) job.threads = root["threads"].Integer();
  if (doc.contains("masks")) {
    const JsonAt masks = root["masks"];
    for (size_t i = 0; i < masks.Array().size(); ++i) {
      std::string entry = masks[i].String();
      if (entry.size() > 1 && entry[0] == '@' && fs::path(entry.substr(1)).is_relative() &&
          !folder.empty()) {
        entry.resize(1);  // keep the '@'
        entry += (fs::path(folder) / masks[i].String().substr(1)).lexically_normal().string();
      }
      job.masks.push_back(std::move(entry));
    }
  }
  if (doc.contains("params")) {
    const JsonAt params = root["params"];
    for (const auto& [name, value] : params.Object()) {
      (void)value;
      job.params.push_back(ReadTrack(name, params[name]));
    }
  }
  return job;
}

Job ReadJobFile(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
  if (ec) folder = fs::path(path).parent_path();
  return ReadJobFromString(text, path, folder.lexically_normal().string());
}

}  // namespace core
