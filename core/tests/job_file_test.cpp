// Job files: every key, parameter values and keyframes, and wrong types.
#include "core/job_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/parse_error.h"
#include "test_files.h"

namespace core {
namespace {

// Checks how job files become a Job: which form each key is held in, how parameter values and
// keyframes turn into tracks, and what is said when a value has the wrong type. The tests read
// either a file written to the test folder or a string with a file name and folder passed
// alongside. Errors are compared whole; those about a value name the file and then its place in
// the document as a JSON pointer.
TEST(JobFile, ReadsEveryKey) {
  const std::string path = test::WriteTestFile("job.json", R"({
    "plugin": "orrelin", "input": "in_%04d.png", "output": "out/o_%04d.png",
    "frames": "1-48", "fps": "30000/1001", "quality": "low", "resolution": "half",
    "pixel_aspect": "10/11", "depth": 16, "threads": 2, "codec": "ffv1",
    "masks": ["M 0 0 L 10 0", "@shapes/a.svg", "@/abs/b.json"],
    "params": {
      "Displacement Amount": [[1, 0], [48, 100]],
      "Angle": 12.5,
      "Fill": "Mirrored Tile",
      "Antialiasing": true,
      "Offset": [3, -4.5],
      "Center": [[0, [1, 2]], [10, [3, 4]]],
      "Map Layer": "map.png"
    }
  })");
  const Job job = ReadJobFile(path);
  // The expected folder is built as an absolute path with "." and ".." parts removed, the form
  // that job.folder is compared with below.
  const std::string folder = std::filesystem::absolute(FX_TEST_TMP_DIR).lexically_normal().string();
  EXPECT_EQ(job.plugin, "orrelin");
  // Input and output stay as written here, with no folder put in front, while masks that name a
  // file are resolved.
  EXPECT_EQ(job.input, "in_%04d.png");
  EXPECT_EQ(job.output, "out/o_%04d.png");
  EXPECT_EQ(job.frames, "1-48");
  EXPECT_EQ(job.fps, "30000/1001");
  EXPECT_EQ(job.quality, "low");
  EXPECT_EQ(job.resolution, "half");
  EXPECT_EQ(job.pixelAspect, "10/11");
  EXPECT_EQ(job.depth, 16);
  EXPECT_EQ(job.threads, 2);
  EXPECT_EQ(job.codec, "ffv1");
  // Compared as paths rather than strings, so a doubled separator would not make equal folders
  // differ.
  EXPECT_EQ(std::filesystem::path(job.folder), std::filesystem::path(folder));
  ASSERT_EQ(job.masks.size(), 3u);
  EXPECT_EQ(job.masks[0], "M 0 0 L 10 0");
  // The "@" marks a mask held in a file. It stays in front while the relative path behind it is
  // joined to the job's folder; the absolute path in the next mask is left alone, and path data
  // without the mark is not touched.
  EXPECT_EQ(job.masks[1], "@" + (std::filesystem::path(folder) / "shapes/a.svg").string());
  EXPECT_EQ(job.masks[2], "@/abs/b.json");

  // By name; constants are one key at frame 0.
  auto track = [&](const std::string& name) {
    // Finds a track by name, so the checks below do not depend on the order in which parameters
    // were read.
    for (const ParamTrack& t : job.params) {
      if (t.name == name) return t;
    }
    // ADD_FAILURE records the failure and carries on, which a lambda that returns a value needs:
    // the fatal macros return without one and would not compile here.
    ADD_FAILURE() << name;
    return ParamTrack{};
  };
  ASSERT_EQ(job.params.size(), 7u);
  const ParamTrack amount = track("Displacement Amount");
  // Fatal on purpose: the next lines index the second key, which must exist first.
  ASSERT_EQ(amount.keys.size(), 2u);
  EXPECT_EQ(amount.keys[1].frame, 48);
  // Values are held as text whatever their JSON type: 100 becomes "100", and below, true becomes
  // "on" and [3, -4.5] becomes "3,-4.5".
  EXPECT_EQ(amount.keys[1].value, "100");
  EXPECT_EQ(track("Angle").keys.size(), 1u);
  EXPECT_EQ(track("Angle").keys[0].frame, 0);
  EXPECT_EQ(track("Angle").keys[0].value, "12.5");
  EXPECT_EQ(track("Fill").keys[0].value, "Mirrored Tile");
  EXPECT_EQ(track("Antialiasing").keys[0].value, "on");
  EXPECT_EQ(track("Offset").keys[0].value, "3,-4.5");
  // An array of plain numbers is one point, an array of arrays is a list of keyframes. "Center" is
  // the second kind, so its key 1 is [10, [3, 4]] and holds "3,4".
  EXPECT_EQ(track("Center").keys[1].value, "3,4");
  // Where each value came from, for messages about it.
  EXPECT_EQ(amount.keys[1].pointer, "/params/Displacement Amount/1/1");
  EXPECT_EQ(track("Angle").keys[0].pointer, "/params/Angle");
  EXPECT_EQ(track("Map Layer").keys[0].value, "map.png");  // resolved by the caller
}

TEST(JobFile, NumbersForFramesAndRates) {
  const Job job = ReadJobFromString(R"({"frames": 5, "fps": 25, "pixel_aspect": 1})", "j.json", "");
  // These three keys take a string or a whole number, and a number is held as its text, so later
  // code sees one type.
  EXPECT_EQ(job.frames, "5");
  EXPECT_EQ(job.fps, "25");
  EXPECT_EQ(job.pixelAspect, "1");
  // A missing key can be told apart from a given one: optional fields stay without a value, while
  // the plug-in, a plain string, is left empty.
  EXPECT_FALSE(job.quality.has_value());
  EXPECT_TRUE(job.plugin.empty());
}

// One bad document and the full message it must give.
struct WrongCase {
  const char* json;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrongCase. A failing case then shows its JSON instead of the raw bytes of two pointers.
void PrintTo(const WrongCase& c, std::ostream* os) { *os << c.json; }

class JobFileErrors : public testing::TestWithParam<WrongCase> {};

TEST_P(JobFileErrors, NameTheFileAndThePointer) {
  try {
    ReadJobFromString(GetParam().json, "job.json", "/jobs");
    // FAIL returns from the test and throws nothing, so the handler below does not see it. An
    // exception of another type is not caught here either and makes the test fail.
    FAIL() << "no error";
  } catch (const ParseError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Some messages need care. A slash inside a name is escaped in the pointer, so "A/B" reads A~1B.
// Duplicate keys are refused at any depth, even inside a value that is itself of the wrong type.
// The unknown-key message lists the job keys in the order of the settings table, so a new row with
// a job key belongs in it. In the syntax error the position counts from 0 and the column from 1,
// so the same brace is at 15 and 16.
INSTANTIATE_TEST_SUITE_P(
    WrongTypes, JobFileErrors,
    testing::Values(
        WrongCase{R"({"params": {"Angle": null}})",
                  "job.json: /params/Angle: expected a number, a string, true or false, or a point "
                  "[x, y], not null"},
        WrongCase{R"({"params": {"Angle": {"v": 1}}})",
                  "job.json: /params/Angle: expected a number, a string, true or false, or a point "
                  "[x, y], not an object"},
        WrongCase{
            R"({"params": {"Offset": [1, 2, 3]}})",
            "job.json: /params/Offset: expected a number, a string, true or false, or a point "
            "[x, y], not an array of 3"},
        WrongCase{
            R"({"params": {"Offset": []}})",
            "job.json: /params/Offset: expected keyframes [[frame, value], ...] or a point [x, y]"},
        WrongCase{R"({"params": {"A/B": [[0, 1], [0, 2]]}})",
                  "job.json: /params/A~1B/1/0: frame 0 does not come after frame 0"},
        WrongCase{R"({"params": {"Amount": [[0, 1], ["ten", 2]]}})",
                  "job.json: /params/Amount/1/0: expected a number, not a string"},
        WrongCase{
            R"({"params": {"Amount": [[0, 1], [5]]}})",
            "job.json: /params/Amount/1: expected a keyframe [frame, value], not an array of 1"},
        WrongCase{R"({"params": {"Amount": [[0, 1], 5]}})",
                  "job.json: /params/Amount/1: expected an array, not a number"},
        WrongCase{R"({"params": [1]})", "job.json: /params: expected an object, not an array"},
        WrongCase{R"({"depth": 8, "depth": 16})",
                  "job.json: /depth: the key \"depth\" is given twice; each key may appear once"},
        WrongCase{R"({"params": {"Amount": [[0, {"a": 1, "a": 2}]], "Amount": 3}})",
                  "job.json: /params/Amount/0/1/a: the key \"a\" is given twice; each key may "
                  "appear once"},
        WrongCase{R"({"masks": "M 0 0"})", "job.json: /masks: expected an array, not a string"},
        WrongCase{R"({"masks": [1]})", "job.json: /masks/0: expected a string, not a number"},
        WrongCase{R"({"depth": "16"})", "job.json: /depth: expected a whole number, not a string"},
        WrongCase{R"({"threads": 1.5})", "job.json: /threads: expected a whole number, not 1.5"},
        WrongCase{R"({"threads": 99999999999})", "job.json: /threads: the number is too large"},
        WrongCase{R"({"fps": 29.97})", "job.json: /fps: expected a whole number, not 29.97"},
        WrongCase{R"({"fps": [24]})",
                  "job.json: /fps: expected a string or a whole number, not an array"},
        WrongCase{R"({"quality": 1})", "job.json: /quality: expected a string, not a number"},
        WrongCase{R"({"plugin": true})", "job.json: /plugin: expected a string, not a boolean"},
        WrongCase{
            R"({"pixelAspect": "1/1"})",
            "job.json: /pixelAspect: unknown key \"pixelAspect\" (the keys are \"plugin\", "
            "\"input\", \"output\", \"frames\", \"fps\", \"quality\", \"resolution\", "
            "\"pixel_aspect\", \"depth\", \"threads\", \"compression\", \"codec\", \"audio\", "
            "\"input_colorspace\", \"input_range\", \"masks\", "
            "\"params\")"},
        WrongCase{R"("render")", "job.json: the document: expected an object, not a string"},
        WrongCase{R"({"plugin": "x",})",
                  "job.json: position 15: invalid JSON at line 1, column 16: syntax error while "
                  "parsing object key - unexpected '}'; expected string literal"}));

TEST(JobFile, MissingFileNamesIt) {
  try {
    ReadJobFile("/nonexistent/job.json");
    FAIL();
  } catch (const ParseError& e) {
    // The last part is the operating system's own text for a missing file, and the path appears as
    // it was passed in.
    EXPECT_EQ(std::string(e.what()),
              "/nonexistent/job.json: cannot open the file: No such file or directory");
  }
}

}  // namespace
}  // namespace core
