// Reading job files.
#include "core/job_file.h"

#include <filesystem>
#include <type_traits>
#include <variant>

#include "core/json_read.h"
#include "core/parse_error.h"
#include "core/settings_table.h"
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
  // Only an array of exactly two numbers is a point, written as "x,y"; other arrays, null and
  // objects fall through to the error.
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
  // The first element decides: [[0, 1], [24, 5]] is two keyframes, [0, 1] is a point. An empty
  // array could be either, so it is refused below.
  const bool keyframed = v.is_array() && !v.empty() && v[0].is_array();
  if (!keyframed) {
    if (v.is_array() && v.empty())
      at.Fail("expected keyframes [[frame, value], ...] or a point [x, y]");
    // A constant is a track with a single key at frame 0, which TrackValueAt returns for frames on
    // either side of it.
    track.keys.push_back({0.0, ValueText(at), at.pointer()});
    return track;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    const JsonAt key = at[i];
    // Only the first element was seen to be an array; Array() refuses a later one that is not, as
    // in [[0, 1], 5].
    const json::array_t& pair = key.Array();
    if (pair.size() != 2) {
      key.Fail("expected a keyframe [frame, value], not an array of " +
               std::to_string(pair.size()));
    }
    const double frame = key[0].Number();
    // Frames must rise strictly: TrackValueAt searches the keys in order and divides by the
    // distance between neighbours, which a repeated frame would make zero.
    if (!track.keys.empty() && frame <= track.keys.back().frame) {
      key[0].Fail("frame " + FormatNumber(frame) + " does not come after frame " +
                  FormatNumber(track.keys.back().frame));
    }
    // Keeps the pointer of the value itself, such as /params/Angle/1/1 for the second keyframe,
    // not that of the whole track.
    track.keys.push_back({frame, ValueText(key[1]), key[1].pointer()});
  }
  return track;
}

// Gives nullopt for an absent key, which stays distinct from a key holding an empty string.
std::optional<std::string> OptionalText(const JsonAt& root, const char* key, bool numberAllowed) {
  if (!root.value().contains(key)) return std::nullopt;
  const JsonAt at = root[key];
  // With numberAllowed, 24 and "24" give the same text. A fraction such as 23.5 fails in Integer()
  // and has to be written as a string.
  if (numberAllowed && at.value().is_number()) return std::to_string(at.Integer());
  if (numberAllowed && !at.value().is_string()) {
    at.Fail(std::string("expected a string or a whole number, not ") + JsonTypeName(at.value()));
  }
  return at.String();
}

// Mask arguments, "@FILE" made absolute against `folder`.
std::vector<std::string> ReadMasks(const JsonAt& masks, const std::string& folder) {
  std::vector<std::string> list;
  for (size_t i = 0; i < masks.Array().size(); ++i) {
    std::string entry = masks[i].String();
    // With the folder /jobs, "@masks/a.json" becomes "@/jobs/masks/a.json". Absolute paths, a lone
    // "@" and entries without '@' pass unchanged, as does everything when the folder is empty.
    if (entry.size() > 1 && entry[0] == '@' && fs::path(entry.substr(1)).is_relative() &&
        !folder.empty()) {
      entry.resize(1);  // keep the '@'
      // Taken from the document again, because entry has just been cut down to its '@'.
      entry += (fs::path(folder) / masks[i].String().substr(1)).lexically_normal().string();
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

Job ReadJobFromString(std::string_view text, const std::string& source, const std::string& folder) {
  // Has to outlive root and every JsonAt made from it, which hold references into the document and
  // to source.
  const json doc = ParseJsonDocument(text, source);
  const JsonAt root(doc, json::json_pointer(), source);
  root.Object();
  // Refuses unknown keys before any field is filled, so a misspelled key is an error and not a
  // setting silently ignored.
  root.OnlyKeys(JobKeys());
  Job job;
  job.folder = folder;
  // Each job key of the table of settings into its field, by the field's type.
  for (const Setting& row : SettingsTable()) {
    const char* key = row.jobKey.c_str();
    // The type of the member pointer picks the reader at compile time, and an absent key leaves
    // the field at its default. A type with no branch is passed over without an error, so a new
    // kind of field needs its own branch here.
    std::visit(
        [&](auto field) {
          using Field = decltype(field);
          if constexpr (std::is_same_v<Field, std::string Job::*>) {
            if (doc.contains(key)) job.*field = root[key].String();
          } else if constexpr (std::is_same_v<Field, std::optional<std::string> Job::*>) {
            job.*field = OptionalText(root, key, row.jobNumber);
          } else if constexpr (std::is_same_v<Field, std::optional<int> Job::*>) {
            if (doc.contains(key)) job.*field = root[key].Integer();
          } else if constexpr (std::is_same_v<Field, std::vector<std::string> Job::*>) {
            if (doc.contains(key)) job.*field = ReadMasks(root[key], folder);
          } else if constexpr (std::is_same_v<Field, std::vector<ParamTrack> Job::*>) {
            if (!doc.contains(key)) return;
            const JsonAt params = root[key];
            for (const auto& [name, value] : params.Object()) {
              (void)value;
              (job.*field).push_back(ReadTrack(name, params[name]));
            }
          }
        },
        row.jobField);
  }
  return job;
}

Job ReadJobFile(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
  // Making a relative path absolute needs the current directory; when that fails, the folder as
  // written is used, which may be relative or empty.
  if (ec) folder = fs::path(path).parent_path();
  return ReadJobFromString(text, path, folder.lexically_normal().string());
}

}  // namespace core
