// Mask files: a small scanner for the <path> elements of SVG files, and the
// JSON mask format.
#include "core/mask_files.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "core/json_read.h"
#include "core/parse_error.h"
#include "core/path_data.h"
#include "core/text.h"

namespace core {
namespace {

using nlohmann::json;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// XML's predefined and numeric character references; anything else is
// left as written (path data has no use for it, and the path parser then
// points at it).
std::string DecodeEntities(std::string_view raw) {
  // Each reference shrinks to one character and the rest is copied, so the result is never longer
  // than `raw` and the reserve is enough.
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // Entities are short: look no further than a dozen bytes.
    const size_t near = raw.substr(i, 13).find(';');
    // `near` counts from the '&' at i, hence the addition. With no ';' among the 13 bytes from
    // there, the '&' is plain text and is copied as it stands.
    const size_t semi = near == std::string_view::npos ? near : i + near;
    if (semi == std::string_view::npos) {
      out += raw[i];
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    char c = 0;
    if (name == "amp")
      c = '&';
    else if (name == "lt")
      c = '<';
    else if (name == "gt")
      c = '>';
    else if (name == "quot")
      c = '"';
    else if (name == "apos")
      c = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      // Digits build up the code from the left: "&#x41;" has the digits "41", so 4 * 16 + 1 = 65,
      // the letter A.
      unsigned long code = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9')
          v = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
          v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
          v = d - 'A' + 10;
        // The limit is tested before the multiplication, so `code` stays below 0x10FFFF * 16 + 16
        // and cannot overflow, even where unsigned long has 32 bits. A digit that does not fit the
        // base ends the number the same way.
        if (v < 0 || code > 0x10FFFF) {
          ok = false;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
      }
      // Only ASCII can be part of path data; others stay as written.
      if (ok && code > 0 && code < 0x80) c = static_cast<char>(code);
    }
    // Zero stands for "not decoded": an unknown name, bad digits, a code outside ASCII or "&#0;".
    // Just the '&' is written and the loop goes on behind it, so the rest of the reference is
    // copied as ordinary text.
    if (c == 0) {
      out += raw[i];
      continue;
    }
    out += c;
    // The loop's ++i then steps over the ';'. Decoded text is not scanned again: "&amp;lt;"
    // becomes "&lt;", not "<".
    i = semi;
  }
  return out;
}

// A single forward pass in which Run looks for the next '<' and hands over to the method for that
// kind of markup. Each of these must leave pos_ behind what it consumed, or Run would meet the
// same '<' again. Nesting is not tracked, so a path counts wherever it stands, and text between
// tags is passed over. The object keeps a view of the text and a reference to the source name, so
// both must outlive it, and it serves for one Run, which moves the shapes out.
class SvgScanner {
 public:
  SvgScanner(std::string_view text, const std::string& source) : text_(text), source_(source) {}

  std::vector<render_host::MaskShape> Run() {
    while (true) {
      const size_t lt = text_.find('<', pos_);
      if (lt == std::string_view::npos) break;
      pos_ = lt;
      // Comments and CDATA sections also begin with "<!", so they must be tested before
      // declarations. Skipping them whole keeps a "<path" written inside them from being read as
      // an element.
      if (StartsWith("<!--")) {
        Skip("-->", "comment");
      } else if (StartsWith("<![CDATA[")) {
        Skip("]]>", "CDATA section");
      } else if (StartsWith("<?")) {
        Skip("?>", "processing instruction");
      } else if (StartsWith("<!")) {
        SkipDeclaration();
      } else if (StartsWith("</")) {
        Skip(">", "end tag");
      } else {
        StartTag();
      }
    }
    // Can be decided only after the whole text is read. An SVG without any path is no error here
    // and gives an empty list.
    if (!sawSvg_)
      throw ParseError(source_, ParseError::kNoPosition, "not an SVG file: no <svg> element");
    return std::move(shapes_);
  }

 private:
  bool StartsWith(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void Skip(std::string_view end, const char* what) {
    // Fail does not return, so behind this check `at` is a real position, and pos_ ends up just
    // past the terminator.
    const size_t at = text_.find(end, pos_ + 1);
    if (at == std::string_view::npos) Fail(pos_, std::string("unterminated ") + what);
    pos_ = at + end.size();
  }

  // <!DOCTYPE ...> with an optional internal subset in brackets.
  void SkipDeclaration() {
    const size_t start = pos_;
    // A '>' ends the declaration only outside the brackets: in <!DOCTYPE svg [<!ENTITY a "b">]>
    // the one after "b" is at depth 1 and is passed over, the last one is at depth 0.
    int depth = 0;
    for (size_t i = pos_ + 2; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '[')
        ++depth;
      else if (c == ']')
        --depth;
      else if (c == '>' && depth <= 0) {
        pos_ = i + 1;
        return;
      }
    }
    Fail(start, "unterminated declaration");
  }

  // Reads from the '<' at pos_ to behind the tag's '>' or "/>", and for a path turns its d into
  // shapes. Attribute values are jumped over from quote to quote, so a '>' inside one does not end
  // the tag. Attributes of other elements go through the same checks, so a malformed one fails the
  // file wherever it stands.
  void StartTag() {
    const size_t start = pos_;
    size_t i = pos_ + 1;
    const size_t nameStart = i;
    while (i < text_.size() && !IsBlank(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
    std::string_view name = text_.substr(nameStart, i - nameStart);
    // Whatever the prefix is, it is dropped without looking at namespace declarations.
    if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) {
      name = name.substr(colon + 1);  // svg:path
    }
    if (name == "svg") sawSvg_ = true;
    const bool isPath = name == "path";
    // Tells a missing d, which is skipped below, from an empty one, which still goes to the path
    // parser.
    std::optional<std::string> d;
    while (true) {
      while (i < text_.size() && IsBlank(text_[i])) ++i;
      // Must come before the reads of text_[i] below; each round of the loop starts with it.
      if (i >= text_.size()) Fail(start, "unterminated tag");
      if (text_[i] == '>') {
        ++i;
        break;
      }
      if (text_[i] == '/' && i + 1 < text_.size() && text_[i + 1] == '>') {
        i += 2;
        break;
      }
      const size_t attrStart = i;
      while (i < text_.size() && !IsBlank(text_[i]) && text_[i] != '=' && text_[i] != '>' &&
             text_[i] != '/') {
        ++i;
      }
      const std::string_view attr = text_.substr(attrStart, i - attrStart);
      // Happens when the scan stopped at once, on a '/' or '='. Without the step forward the loop
      // would stay on that character for good.
      if (attr.empty()) {
        ++i;  // a stray '/' inside the tag
        continue;
      }
      while (i < text_.size() && IsBlank(text_[i])) ++i;
      // i already stands on the next attribute, on the tag's end or at the end of the text, and
      // the next round deals with each of them.
      if (i >= text_.size() || text_[i] != '=') continue;  // an attribute without value
      ++i;
      while (i < text_.size() && IsBlank(text_[i])) ++i;
      if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) {
        Fail(i, "attribute '" + std::string(attr) + "' has no quoted value");
      }
      const char quote = text_[i];
      const size_t valueStart = i + 1;
      const size_t valueEnd = text_.find(quote, valueStart);
      if (valueEnd == std::string_view::npos) {
        Fail(attrStart, "attribute '" + std::string(attr) + "' has no closing quote");
      }
      if (isPath && attr == "d")
        d = DecodeEntities(text_.substr(valueStart, valueEnd - valueStart));
      i = valueEnd + 1;
    }
    // Set before the early returns below, so that Run moves on past elements that are not paths as
    // well.
    pos_ = i;
    if (!isPath) return;
    // Counted before the check for d, so that the number in messages is the element's place among
    // all path elements, including those without data.
    ++pathCount_;
    if (!d) return;  // a path without data draws nothing
    const std::string where = source_ + ": path " + std::to_string(pathCount_) + " (line " +
                              std::to_string(LineAt(start)) + ")";
    for (render_host::MaskShape& shape : ParseSvgPathData(*d, where))
      shapes_.push_back(std::move(shape));
  }

  [[noreturn]] void Fail(size_t at, const std::string& what) {
    throw ParseError(source_, at, what + " (line " + std::to_string(LineAt(at)) + ")");
  }

  // Lines counted onward from the last question, so that a file of many
  // paths is read in linear time.
  size_t LineAt(size_t pos) {
    // The count only runs forward, so an earlier position than last time starts again from the
    // top. This happens when Fail reports the start of something after a later line was asked for.
    if (pos < linePos_) {
      linePos_ = 0;
      line_ = 1;
    }
    for (; linePos_ < pos && linePos_ < text_.size(); ++linePos_) line_ += text_[linePos_] == '\n';
    return line_;
  }

  std::string_view text_;
  const std::string& source_;
  size_t pos_ = 0;
  bool sawSvg_ = false;
  int pathCount_ = 0;
  // These two change together: line_ is one more than the number of newlines before linePos_.
  size_t linePos_ = 0, line_ = 1;
  std::vector<render_host::MaskShape> shapes_;
};

render_host::Vec2 ReadPair(const JsonAt& at) {
  const json::array_t& a = at.Array();
  if (a.size() != 2) at.Fail("expected two numbers [x, y], not " + std::to_string(a.size()));
  return {at[0].Number(), at[1].Number()};
}

// Accepts both forms of vertex, even mixed in one list: a bare pair or an object with a point and
// optional tangents. A tangent that is not given keeps MaskVertex's default.
std::vector<render_host::MaskVertex> ReadVertices(const JsonAt& at) {
  const json::array_t& list = at.Array();
  if (list.empty()) at.Fail("a mask needs at least one vertex");
  std::vector<render_host::MaskVertex> vertices;
  for (size_t i = 0; i < list.size(); ++i) {
    const JsonAt v = at[i];
    render_host::MaskVertex vertex;
    if (v.value().is_array()) {
      vertex.point = ReadPair(v);  // a corner: no tangents
    } else if (v.value().is_object()) {
      v.OnlyKeys({"point", "in", "out"});
      if (!v.value().contains("point")) v.Fail("a vertex needs a \"point\": [x, y]");
      vertex.point = ReadPair(v["point"]);
      if (v.value().contains("in")) vertex.inTangent = ReadPair(v["in"]);
      if (v.value().contains("out")) vertex.outTangent = ReadPair(v["out"]);
    } else {
      v.Fail(std::string("expected a vertex ([x, y] or {\"point\": ...}), not ") +
             JsonTypeName(v.value()));
    }
    vertices.push_back(vertex);
  }
  return vertices;
}

// Builds one mask from its JSON object, either static or keyed. Errors are raised through the
// JsonAt of the value at fault, so that the message points there and not at the mask as a whole.
render_host::Mask ReadMask(const JsonAt& at, double fps) {
  at.OnlyKeys({"name", "closed", "vertices", "keyframes"});
  const json& m = at.value();
  // The name is read but its value goes no further: the mask returned does not carry it.
  if (m.contains("name")) at["name"].String();
  // Holds for the whole mask: a keyframe has no "closed" of its own, and each key's shape gets
  // this value.
  const bool closed = m.contains("closed") ? at["closed"].Boolean() : false;
  const bool hasVertices = m.contains("vertices"), hasKeys = m.contains("keyframes");
  // The two being equal means both or neither was given, and both cases are refused.
  if (hasVertices == hasKeys) at.Fail("a mask has either \"vertices\" or \"keyframes\"");
  render_host::Mask mask;
  if (hasVertices) {
    render_host::MaskShape shape;
    shape.vertices = ReadVertices(at["vertices"]);
    shape.closed = closed;
    return render_host::Mask::Static(std::move(shape));
  }
  const JsonAt keys = at["keyframes"];
  const json::array_t& list = keys.Array();
  if (list.empty()) keys.Fail("expected at least one keyframe");
  double lastFrame = 0.0;
  for (size_t i = 0; i < list.size(); ++i) {
    const JsonAt key = keys[i];
    key.OnlyKeys({"frame", "vertices"});
    if (!key.value().contains("frame")) key.Fail("a keyframe needs a \"frame\"");
    if (!key.value().contains("vertices")) key.Fail("a keyframe needs \"vertices\"");
    const double frame = key["frame"].Number();
    // Frames must rise strictly, so a repeated frame is refused as well. The first may be any
    // number, even a negative one, which is why lastFrame is not consulted for it.
    if (i > 0 && frame <= lastFrame) {
      key["frame"].Fail("frame " + FormatNumber(frame) + " does not come after frame " +
                        FormatNumber(lastFrame));
    }
    lastFrame = frame;
    render_host::MaskKey mk;
    // Frame 48 at 24 fps is placed at 2 seconds, and frame 0 at time 0. The caller has checked
    // that fps is positive and finite, so the division keeps the keys in ascending order.
    mk.time = frame / fps;
    mk.shape.vertices = ReadVertices(key["vertices"]);
    mk.shape.closed = closed;
    // Every key must have as many vertices as the first. The test on i comes first because
    // mask.keys is still empty for the first key and front() would have nothing to refer to.
    if (i > 0 && mk.shape.vertices.size() != mask.keys.front().shape.vertices.size()) {
      key["vertices"].Fail(std::to_string(mk.shape.vertices.size()) +
                           " vertices, but the first keyframe has " +
                           std::to_string(mask.keys.front().shape.vertices.size()));
    }
    mask.keys.push_back(std::move(mk));
  }
  return mask;
}

}  // namespace

std::vector<render_host::MaskShape> ReadSvgMasksFromString(std::string_view text,
                                                           const std::string& source) {
  return SvgScanner(text, source).Run();
}

std::vector<render_host::MaskShape> ReadSvgMaskFile(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  return ReadSvgMasksFromString(text, path);
}

std::vector<render_host::Mask> ReadJsonMasksFromString(std::string_view text,
                                                       const std::string& source, double fps) {
  // Written as a negation so that NaN is refused too, since `fps <= 0.0` would be false for it. An
  // infinite rate would put finite frames all at time 0.
  if (!(fps > 0.0) || !std::isfinite(fps)) {
    throw ParseError(source, ParseError::kNoPosition, "the frame rate must be a positive number");
  }
  const json doc = ParseJsonDocument(text, source);
  const JsonAt root(doc, json::json_pointer(), source);
  root.Object();
  root.OnlyKeys({"masks"});
  if (!doc.contains("masks")) root.Fail("expected an object with \"masks\": [...]");
  const JsonAt masks = root["masks"];
  std::vector<render_host::Mask> out;
  // An empty "masks" array is accepted and gives no masks.
  for (size_t i = 0; i < masks.Array().size(); ++i) out.push_back(ReadMask(masks[i], fps));
  return out;
}

std::vector<render_host::Mask> ReadJsonMaskFile(const std::string& path, double fps) {
  const std::string text = ReadWholeFile(path);
  return ReadJsonMasksFromString(text, path, fps);
}

std::vector<render_host::Mask> ReadMaskFile(const std::string& name, double fps,
                                            const std::string& readFrom) {
  // The extension is taken from `name`, never from `readFrom`, because a descriptor's path need
  // not have one. An unsuitable name is refused before anything is read.
  const std::string ext = Lowered(std::filesystem::path(name).extension().string());
  if (ext != ".json" && ext != ".svg") {
    throw ParseError(name, ParseError::kNoPosition,
                     "a mask file is .svg or .json (by its extension)");
  }
  const std::string text =
      ReadWholeFile(readFrom.empty() ? name : readFrom, kMaxTextFileBytes, name);
  if (ext == ".json") return ReadJsonMasksFromString(text, name, fps);
  std::vector<render_host::Mask> masks;
  // Each subpath becomes a static mask of its own, so fps has no effect on an SVG file.
  for (render_host::MaskShape& shape : ReadSvgMasksFromString(text, name))
    masks.push_back(render_host::Mask::Static(std::move(shape)));
  return masks;
}

std::vector<render_host::Mask> LoadMasks(const std::string& maskText, double fps) {
  // Only the first character decides, and the rest is the file name exactly as written. Empty text
  // goes to the path parser below.
  if (!maskText.empty() && maskText[0] == '@') return ReadMaskFile(maskText.substr(1), fps);
  std::vector<render_host::Mask> masks;
  for (render_host::MaskShape& shape : ParseSvgPathData(maskText))
    masks.push_back(render_host::Mask::Static(std::move(shape)));
  return masks;
}

}  // namespace core
