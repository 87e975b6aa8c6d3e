// `fxhost render` over many stills: the selection, the outputs, the usage
// errors, a failing still among good ones, and pixels the same as a render
// of each still alone.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/image_file.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using fxtest::Result;

const std::string kModule = FXHOST_TEST_MODULE;

class StillsTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return (dir / name).string(); }

  static std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> argv{FXHOST_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  fxtest::RunOptions Options() const { return {.dir = dir, .unsetEnv = {"FXHOST_PLUGIN_PATH"}}; }
  Result Run(const std::vector<std::string>& args) const {
    return fxtest::RunProgram(Command(args), Options());
  }

  // The names in `folder`, sorted; temporary files among them.
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(P(folder))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const fxtest::TempDir temp{"fxhost_stills"};
  const fs::path dir = temp.path();
};

// A still whose pixel (x, y) channel c is f(x, y, c) at `depth` (alpha
// is channel 3), written by the tool's own writer in 8 or 16 bits by the
// depth, with an alpha channel or opaque without one.
void WriteStill(const std::string& path, int w, int h, render_host::Depth depth,
                const std::function<int(int, int, int)>& f, bool alpha = true) {
  render_host::World world(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (depth == render_host::Depth::k8) {
        world.At8(x, y) = {static_cast<uint8_t>(alpha ? f(x, y, 3) % 256 : 255),
                           static_cast<uint8_t>(f(x, y, 0) % 256),
                           static_cast<uint8_t>(f(x, y, 1) % 256),
                           static_cast<uint8_t>(f(x, y, 2) % 256)};
      } else {
        world.At16(x, y) = {static_cast<uint16_t>(alpha ? f(x, y, 3) % 32769 : 32768),
                            static_cast<uint16_t>(f(x, y, 0) % 32769),
                            static_cast<uint16_t>(f(x, y, 1) % 32769),
                            static_cast<uint16_t>(f(x, y, 2) % 32769)};
      }
    }
  }
  media::EncodeOptions options;
  options.inputAlpha = alpha;  // without: opaque pixels make a file of three channels
  media::WriteImage(world, path, path, options);
}

struct Decoded {
  int width = 0, height = 0, channels = 0;
  OIIO::TypeDesc format;
  std::vector<uint16_t> data;
  bool operator==(const Decoded& o) const {
    return width == o.width && height == o.height && channels == o.channels && format == o.format &&
           data == o.data;
  }
};

// The file's pixels as stored, widened to 16 bits; empty when unreadable.
Decoded Decode(const std::string& path) {
  Decoded d;
  auto in = OIIO::ImageInput::open(path);
  if (!in) return d;
  const OIIO::ImageSpec& imageSpec = in->spec();
  d = {imageSpec.width, imageSpec.height, imageSpec.nchannels, imageSpec.format, {}};
  d.data.resize(static_cast<size_t>(d.width) * d.height * d.channels);
  if (!in->read_image(0, 0, 0, d.channels, OIIO::TypeDesc::UINT16, d.data.data())) d.data.clear();
  return d;
}

// A folder of 8- and 16-bit stills and one that is not an image: the good
// ones are written, several at once, each to the pixels a render of it
// alone gives; the bad one is named with the single render's words; the
// summary counts both; exit 1; no temporary file is left.
TEST_F(StillsTest, BadStillAmongGoodOnesFailsAloneAndTheOthersMatchSingleRenders) {
  const bool tessavane = FXHOST_HAVE_TESSAVANE;
  fs::create_directory(P("shots"));
  const auto pattern = [](int k) {
    return [k](int x, int y, int c) { return x * (31 + k) + y * 17 + c * 5003; };
  };
  WriteStill(P("shots/a8.png"), 40, 30, render_host::Depth::k8, pattern(1));
  WriteStill(P("shots/b16.png"), 33, 21, render_host::Depth::k16, pattern(2), false);
  WriteStill(P("shots/c8.tif"), 25, 36, render_host::Depth::k8, pattern(3), false);
  WriteStill(P("shots/d16.tif"), 40, 30, render_host::Depth::k16, pattern(4));
  fxtest::WriteFile(P("shots/bad.png"), "this is not an image\n");
  // A bump in the middle of a flat map: the edges stay where they are, so
  // that no pixel turns transparent and the stills without alpha keep none.
  WriteStill(P("map.png"), 16, 16, render_host::Depth::k8, [](int x, int y, int c) {
    return c == 3 ? 255 : x >= 6 && x < 10 && y >= 6 && y < 10 ? 255 : 128;
  });
  std::vector<std::string> effect =
      tessavane
          ? std::vector<std::string>{"tessavane", "--set", "Map Layer=map.png", "--set",
                                     "Displacement Amount=20"}
          : std::vector<std::string>{kModule, "--set", "Source=Layer", "--set", "Layer=map.png"};
  std::vector<std::string> args{"render"};
  args.insert(args.end(), effect.begin(), effect.end());
  std::vector<std::string> many = args;
  many.insert(many.end(), {"-i", "shots", "-o", "out/", "--threads", "3"});
  const Result r = Run(many);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("fxhost: input 'shots/bad.png': not an image that can be read"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("rendered 4 of 5 stills into 'out/'; 1 failed\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"a8.png", "b16.png", "c8.tif", "d16.tif"}));

  for (const char* name : {"a8.png", "b16.png", "c8.tif", "d16.tif"}) {
    std::vector<std::string> one = args;
    const std::string single = std::string("single_") + name;
    one.insert(one.end(), {"-i", std::string("shots/") + name, "-o", single, "-q"});
    const Result s = Run(one);
    ASSERT_EQ(s.code, 0) << s.err;
    const Decoded expected = Decode(P(single)), got = Decode(P(std::string("out/") + name));
    EXPECT_FALSE(expected.data.empty()) << name;
    // The stills without alpha stay so: outputs keep their input's layout.
    EXPECT_EQ(expected.channels, name[0] == 'b' || name[0] == 'c' ? 3 : 4) << name;
    EXPECT_TRUE(got == expected) << name;
    EXPECT_EQ(got.format, name[1] == '8' ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
  }
}

// {name} patterns choose the format and the name; a glob picks the stills,
// sorted, regular files only: a link among them is left out with a warning.
TEST_F(StillsTest, NamePatternsAndGlobs) {
  fs::create_directories(P("in/sub.png"));  // a folder that matches: nothing to render
  for (const char* name : {"b.png", "a.png", "c.jpg"}) {
    WriteStill(P(std::string("in/") + name), 6, 4, render_host::Depth::k8,
               [](int x, int y, int c) { return c == 3 ? 255 : x + y * 6 + c; });
  }
  fs::create_symlink("a.png", P("in/link.png"));
  fs::create_directory(P("out"));
  Result r = Run({"render", kModule, "-i", "in/*.png", "-o", "out/{name}_fx.exr"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("left out 1 entry that is not a regular file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'in/link.png'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendered 2 of 2 stills into 'out/{name}_fx.exr'\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"a_fx.exr", "b_fx.exr"}));
  EXPECT_EQ(Decode(P("out/a_fx.exr")).format, OIIO::TypeDesc::HALF);

  // '?' and '[...]', {name} twice; quiet: nothing on stderr.
  r = Run({"render", kModule, "-i", "in/[ac].???", "-o", "out/{name}-{name}.tif", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(P("out/a-a.tif")));
  EXPECT_TRUE(fs::exists(P("out/c-c.tif")));

  // Every still refused by the plug-in: each named by its input, the
  // summary even with -q, nothing written.
  r = Run({"render", kModule, "-i", "in/*.png", "-o", "failed/", "--set", "Error Code=7", "-q"});
  EXPECT_EQ(r.code, 1) << r.err;
  for (const char* still : {"'in/a.png'", "'in/b.png'"}) {
    EXPECT_NE(r.err.find(std::string("fxhost: input ") + still + ": "), std::string::npos) << r.err;
  }
  EXPECT_NE(r.err.find("rendering frame 0 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendered 0 of 2 stills into 'failed/'; 2 failed\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(Files("failed").empty());

  // One still names its output as many do, and renders as it always did.
  for (const char* output : {"out/{name}_one.png", "one/"}) {
    r = Run({"render", kModule, "-i", "in/a.png", "-o", output, "-q"});
    ASSERT_EQ(r.code, 0) << output << ": " << r.err;
  }
  EXPECT_EQ(fxtest::ReadFile(P("out/a_one.png")), fxtest::ReadFile(P("one/a.png")));
  EXPECT_FALSE(Decode(P("one/a.png")).data.empty());
}

// What is refused before anything renders, and with what words.
TEST_F(StillsTest, UsageErrors) {
  fs::create_directory(P("shots"));
  fs::create_directory(P("empty"));
  for (const char* name : {"a.png", "a.tif", "b.png"}) {
    WriteStill(P(std::string("shots/") + name), 4, 4, render_host::Depth::k8,
               [](int, int, int) { return 200; });
  }
  WriteStill(P("b.png"), 4, 4, render_host::Depth::k8, [](int, int, int) { return 9; });
  fxtest::WriteFile(P("shots/clip.mp4"), "");
  fxtest::WriteFile(P("job.json"), R"({"plugin": ")" + kModule + R"(", "frames": "1-3"})");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"-i", "shots/*.png", "-o", "out.png"},
       2,
       "output 'out.png' is one file, but input 'shots/*.png' selects many stills: give a "
       "folder"},
      // As a render of the folder alone fails, and what to do instead.
      {{"-i", "shots", "-o", "out.png"}, 1, "input 'shots': is a folder, not an image file; "},
      {{"-i", "shots/*.png", "-o", "-"}, 2, "output '-' (standard output) carries one picture"},
      {{"-i", "shots/*.png", "-o", "o.mkv"}, 2, "output 'o.mkv' is a movie"},
      {{"-i", "shots/*.png", "-o", "o/%04d.png"}, 2, "has a frame number pattern"},
      {{"-i", "shots/*.png", "-o", "o/", "--frames", "1-3"}, 2, "--frames 1-3: input"},
      {{"-i", "shots/*.png", "-o", "o/", "--format", "png"}, 2, "--format 'png': only -o -"},
      {{"-i", "shots/*.png", "-o", "o/", "--codec", "ffv1"}, 2, "--codec 'ffv1': only a movie"},
      {{"-i", "shots/*.png", "-o", "o/", "--writers", "2"}, 2, "--writers: input"},
      {{"-i", "shots/*.png", "-o", "o/", "--compression", "zip"}, 2, "--compression 'zip'"},
      {{"-i", "shots/a.*", "-o", "o/{name}.png"},
       2,
       "inputs 'shots/a.png' and 'shots/a.tif' would both be written to 'o/a.png'"},
      {{"-i", "shots/*.png", "-o", "shots/"}, 2, "output 'shots/a.png' is the input file"},
      {{"-i", "shots/*.png", "-o", "./", "--set", "Layer=b.png"},
       2,
       "output './b.png' is the input file 'b.png'"},
      {{"-i", "shots/*", "-o", "o/"}, 2, "input 'shots/clip.mp4' is a movie"},
      {{"-i", "shots/*.gif", "-o", "o/"}, 2, "input 'shots/*.gif': matches no file"},
      {{"-i", "empty", "-o", "o/"}, 2, "input 'empty': the folder holds no file to render"},
      {{"-i", "shots/*.png", "-o", "x/y/"}, 1, "output folder 'x/y/': its folder 'x' does not"},
      {{"--job", "job.json", "-i", "shots/*.png", "-o", "o/"}, 2, "--frames 1-3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", kModule, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    const std::string what = c.args[1] + " -> " + c.args[3];
    EXPECT_EQ(r.code, c.code) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
    if (c.code == 2) {
      EXPECT_FALSE(fs::exists(P("o"))) << what;  // nothing rendered, no folder made
    }
    fs::remove_all(P("o"));
  }
}

// A job file's input and output keys select many stills as the options do,
// relative to the job's folder.
TEST_F(StillsTest, JobFileSelectsStills) {
  fs::create_directories(P("job/shots"));
  for (const char* name : {"a.png", "b.png"}) {
    WriteStill(P(std::string("job/shots/") + name), 5, 3, render_host::Depth::k8,
               [](int x, int, int c) { return c == 3 ? 255 : 40 * x; });
  }
  fxtest::WriteFile(P("job/job.json"), R"({"plugin": ")" + kModule +
                                           R"(", "input": "shots/*.png", "output": "out/"})");
  const Result r = Run({"render", "--job", "job/job.json", "--allow-job-modules", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Files("job/out"), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(Decode(P("job/out/b.png")) == Decode(P("job/shots/b.png")));
}

// Ctrl-C stops the run: the stills written are complete, the others are
// not there, no temporary file is left, and the message counts them.
TEST_F(StillsTest, InterruptLeavesCompleteStillsOnly) {
  fs::create_directory(P("shots"));
  for (int k = 0; k < 12; ++k) {
    WriteStill(P("shots/s" + std::to_string(k + 10) + ".png"), 8, 150, render_host::Depth::k8,
               [](int, int y, int c) { return c == 3 ? 255 : y; });
  }
  fxtest::Child child(Command({"render", kModule, "-i", "shots", "-o", "out/", "--set", "Slow=on",
                               "--threads", "2"}),
                      Options());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!fs::exists(P("out")) || Files("out").empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.pid(), SIGINT);
  const Result r = child.Wait();
  ASSERT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 130) << r.err;
  int said = -1;
  const size_t at = r.err.find("interrupted by SIGINT: rendered ");
  ASSERT_NE(at, std::string::npos) << r.err;
  std::sscanf(r.err.c_str() + at, "interrupted by SIGINT: rendered %d of 12", &said);
  const std::vector<std::string> left = Files("out");
  EXPECT_EQ(said, static_cast<int>(left.size())) << r.err;
  EXPECT_LT(left.size(), 12u);
  for (const std::string& name : left) {
    ASSERT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_TRUE(Decode(P("out/" + name)) == Decode(P("shots/" + name))) << name;
  }
}

}  // namespace
