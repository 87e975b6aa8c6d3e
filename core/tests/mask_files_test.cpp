// SVG mask files, JSON mask files with keyframes, and mask arguments.
#include "core/mask_files.h"

#include <gtest/gtest.h>

#include "core/parse_error.h"
#include "error_of.h"
#include "test_files.h"

namespace core {
namespace {

using test::WriteTestFile;

using test::ErrorOf;

TEST(SvgMaskFile, EveryPathInDocumentOrder) {
  // Each decoy checks one rule of the scan: markup inside the comment and the CDATA section is
  // skipped, a rect's d is ignored, and so is data-d. What must still be read are single quotes,
  // spaces around the equals sign, the &#10; reference as a line break, and a path with a
  // namespace prefix. A path without d adds nothing and is no error.
  const std::string path = WriteTestFile("masks.svg", R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [
  <!ENTITY e "x">
]>
<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
  <!-- <path d="M 99 99"/> a comment holds no path -->
  <g transform="translate(5)"><path id="a" d="M 0 0 L 30 0 Z M 5 5"/></g>
  <rect x="1" d="M 7 7"/>
  <path fill='none' d = 'M 1 1&#10;L 4 1'></path>
  <svg:path data-d="M 8 8" d="M 2 2 Z"/>
  <path/>
  <text><![CDATA[ <path d="M 98 98"/> ]]></text>
</svg>
)svg");
  const std::vector<render_host::MaskShape> shapes = ReadSvgMaskFile(path);
  // The lone moveto "M 5 5" is no shape.
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_TRUE(shapes[0].closed);
  ASSERT_EQ(shapes[0].vertices.size(), 2u);
  // The group's translate(5) is not applied: x stays 30, as written in the path data, and does not
  // become 35.
  EXPECT_EQ(shapes[0].vertices[1].point.x, 30);
  ASSERT_EQ(shapes[1].vertices.size(), 2u);
  EXPECT_EQ(shapes[1].vertices[1].point.x, 4);
  // "M 2 2 Z" is kept with its single vertex because it is closed, unlike the open "M 5 5" above.
  ASSERT_EQ(shapes[2].vertices.size(), 1u);
  EXPECT_EQ(shapes[2].vertices[0].point.x, 2);
}

TEST(SvgMaskFile, ErrorsNameTheFileThePathAndThePosition) {
  const std::string svg = "<svg>\n<path d='M 0 0'/>\n  <path d=\"M 1 1 L x\"/></svg>";
  try {
    // The first path is a lone moveto and yields no shape, yet it counts in the numbering, so the
    // bad one is path 2. Position 8 is the x in "M 1 1 L x", counted from the start of the d value
    // and not of the file; the line number in the source places the path within the file.
    ReadSvgMasksFromString(svg, "a.svg");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.source(), "a.svg: path 2 (line 3)");
    EXPECT_EQ(e.position(), 8u);  // inside the path's d
  }
  struct Case {
    const char* text;
    const char* message;
  };
  // Here positions count bytes from the start of the SVG text, starting at 0, and each points to
  // where the faulty piece begins. With "<svg>" and a line break taking bytes 0 to 5, the path tag
  // opens at 6 and its d attribute at 12. A missing end quote is reported at the attribute, a tag
  // cut short at its opening bracket, and an unquoted value at the value itself.
  for (const Case& c : {
           Case{"<svg><!-- no end", "b.svg: position 5: unterminated comment (line 1)"},
           Case{"<svg>\n<path d='M 0 0/>",
                "b.svg: position 12: attribute 'd' has no closing quote (line 2)"},
           Case{"<svg>\n<path d='M 0 0'", "b.svg: position 6: unterminated tag (line 2)"},
           Case{"<svg><path d=M/>",
                "b.svg: position 13: attribute 'd' has no quoted value (line 1)"},
           Case{"just text, no markup", "b.svg: not an SVG file: no <svg> element"},
           Case{"", "b.svg: not an SVG file: no <svg> element"},
       }) {
    EXPECT_EQ(ErrorOf([&] { ReadSvgMasksFromString(c.text, "b.svg"); }), c.message);
  }
  EXPECT_EQ(ErrorOf([] { ReadSvgMaskFile("/nonexistent/m.svg"); }),
            "/nonexistent/m.svg: cannot open the file: No such file or directory");
}

TEST(JsonMaskFile, VerticesTangentsAndKeyframes) {
  // The first mask mixes both ways to write a vertex, a bare [x, y] pair and an object with
  // tangents; the second has keyframes in place of vertices.
  const std::string path = WriteTestFile("masks.json", R"({"masks": [
    {"name": "frame", "closed": true,
     "vertices": [[0, 0], {"point": [10, 0], "in": [-1, 0], "out": [1, 2]}, [10, 10]]},
    {"keyframes": [{"frame": 0, "vertices": [[0, 0], [10, 0]]},
                   {"frame": 12, "vertices": [[0, 5], [10, 5]]}]}
  ]})");
  const std::vector<render_host::Mask> masks = ReadJsonMaskFile(path, 24.0);
  ASSERT_EQ(masks.size(), 2u);
  // A mask without keyframes still becomes a keyed one, with a single key holding its shape.
  ASSERT_EQ(masks[0].keys.size(), 1u);
  const render_host::MaskShape& s = masks[0].keys[0].shape;
  EXPECT_TRUE(s.closed);
  ASSERT_EQ(s.vertices.size(), 3u);
  EXPECT_EQ(s.vertices[1].point.x, 10);
  // Tangents are stored as given, as offsets and not added to the point: x is -1 here, not 9.
  EXPECT_EQ(s.vertices[1].inTangent.x, -1);
  EXPECT_EQ(s.vertices[1].outTangent.y, 2);
  // A vertex written as a bare pair gets zero tangents.
  EXPECT_EQ(s.vertices[2].inTangent.x, 0);

  ASSERT_EQ(masks[1].keys.size(), 2u);
  // Without a "closed" entry the shape is open.
  EXPECT_FALSE(masks[1].keys[0].shape.closed);
  EXPECT_EQ(masks[1].keys[0].time, 0.0);
  EXPECT_EQ(masks[1].keys[1].time, 0.5);  // frame 12 at 24 frames a second
  masks[1].Validate();
  // A quarter of a second lies halfway between the keys at 0 and 0.5, so y is halfway from 0 to 5.
  EXPECT_DOUBLE_EQ(masks[1].ShapeAt(0.25).vertices[0].point.y, 2.5);
}

struct JsonErrorCase {
  const char* json;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JsonErrorCase. It makes a failing case show its JSON instead of the struct's raw bytes.
void PrintTo(const JsonErrorCase& c, std::ostream* os) { *os << c.json; }

class JsonMaskErrors : public testing::TestWithParam<JsonErrorCase> {};

TEST_P(JsonMaskErrors, NameTheFileAndThePointer) {
  // The lambda needs no capture because GetParam is a static member of the fixture's base.
  EXPECT_EQ(ErrorOf([] { ReadJsonMasksFromString(GetParam().json, "m.json", 24.0); }),
            GetParam().message);
}

// Messages locate a fault by JSON pointer, with indices from 0, so /masks/1 is the second mask. In
// the duplicate key case the first mask has no vertices either, yet the repeated key is what gets
// reported: that check comes ahead of the one for missing content. Text that does not parse has no
// pointer; the last case gives a byte position instead, 12 being the brace after the line break at
// byte 11.
INSTANTIATE_TEST_SUITE_P(
    Errors, JsonMaskErrors,
    testing::Values(
        JsonErrorCase{R"({"masks": [{"vertices": [[0, "a"]]}]})",
                      "m.json: /masks/0/vertices/0/1: expected a number, not a string"},
        JsonErrorCase{R"({"masks": [{"vertices": [[0, 1, 2]]}]})",
                      "m.json: /masks/0/vertices/0: expected two numbers [x, y], not 3"},
        JsonErrorCase{R"({"masks": [{"closed": true}, {"vertices": [[0, 0]], "vertices": []}]})",
                      "m.json: /masks/1/vertices: the key \"vertices\" is given twice; each key "
                      "may appear once"},
        JsonErrorCase{R"({"masks": [{"vertices": []}]})",
                      "m.json: /masks/0/vertices: a mask needs at least one vertex"},
        JsonErrorCase{R"({"masks": [{"vertices": [{"in": [0, 0]}]}]})",
                      "m.json: /masks/0/vertices/0: a vertex needs a \"point\": [x, y]"},
        JsonErrorCase{R"({"masks": [{"closed": 1, "vertices": [[0, 0]]}]})",
                      "m.json: /masks/0/closed: expected true or false, not a number"},
        JsonErrorCase{R"({"masks": [{"vertics": [[0, 0]]}]})",
                      "m.json: /masks/0/vertics: unknown key \"vertics\" (the keys are \"name\", "
                      "\"closed\", \"vertices\", \"keyframes\")"},
        JsonErrorCase{R"({"masks": [{"vertices": [[0, 0]], "keyframes": []}]})",
                      "m.json: /masks/0: a mask has either \"vertices\" or \"keyframes\""},
        JsonErrorCase{R"({"masks": [{"keyframes": [{"frame": 5, "vertices": [[0, 0]]},
                                                   {"frame": 5, "vertices": [[1, 0]]}]}]})",
                      "m.json: /masks/0/keyframes/1/frame: frame 5 does not come after frame 5"},
        JsonErrorCase{
            R"({"masks": [{"keyframes": [{"frame": 0, "vertices": [[0, 0], [1, 1]]},
                                                   {"frame": 5, "vertices": [[1, 0]]}]}]})",
            "m.json: /masks/0/keyframes/1/vertices: 1 vertices, but the first keyframe has 2"},
        JsonErrorCase{R"({"masks": [{"keyframes": []}]})",
                      "m.json: /masks/0/keyframes: expected at least one keyframe"},
        JsonErrorCase{R"({"masks": {}})", "m.json: /masks: expected an array, not an object"},
        JsonErrorCase{R"([1, 2])", "m.json: the document: expected an object, not an array"},
        JsonErrorCase{R"({})", "m.json: the document: expected an object with \"masks\": [...]"},
        JsonErrorCase{R"({"masks": [{"vertices": [[0, 1e999]]}]})",
                      "m.json: invalid JSON: number overflow parsing '1e999'"},
        JsonErrorCase{"{\"masks\": [\n}",
                      "m.json: position 12: invalid JSON at line 2, column 1: syntax error while "
                      "parsing value - unexpected '}'; expected '[', '{', or a literal"}));

TEST(MaskArgument, PathDataFilesAndUnknownExtensions) {
  // Without a leading @ the argument is path data itself, and each subpath becomes a mask of its
  // own with one key.
  const std::vector<render_host::Mask> data = LoadMasks("M 0 0 L 10 0 M 5 5 L 6 5", 24.0);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].keys.size(), 1u);
  EXPECT_EQ(data[1].keys[0].shape.vertices[0].point.y, 5);

  // The upper-case extension checks that the file type is recognized whatever its case.
  const std::string svg = WriteTestFile("upper.SVG", "<svg><path d='M 1 1 L 2 2 Z'/></svg>");
  const std::vector<render_host::Mask> fromSvg = LoadMasks("@" + svg, 24.0);
  ASSERT_EQ(fromSvg.size(), 1u);
  EXPECT_TRUE(fromSvg[0].keys[0].shape.closed);

  const std::string json = WriteTestFile("keyed.json", R"({"masks": [{"keyframes": [
      {"frame": 30, "vertices": [[0, 0]]}]}]})");
  const std::vector<render_host::Mask> fromJson = LoadMasks("@" + json, 30.0);
  ASSERT_EQ(fromJson.size(), 1u);
  // Frame 30 at 30 frames a second is 1.0; the rate passed to LoadMasks reaches the JSON reader.
  EXPECT_EQ(fromJson[0].keys[0].time, 1.0);

  // No such file is created, and the message is still about the extension: the name is judged
  // before any attempt to open it.
  EXPECT_EQ(ErrorOf([] { LoadMasks("@masks.txt", 24.0); }),
            "masks.txt: a mask file is .svg or .json (by its extension)");
  // Position 7 is the end of the seven-byte text, where the number was due.
  EXPECT_EQ(ErrorOf([] { LoadMasks("M 0 0 L", 24.0); }),
            "path data: position 7: expected a number after 'L'");
}

}  // namespace
}  // namespace core
