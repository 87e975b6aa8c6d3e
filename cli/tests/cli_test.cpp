// End-to-end runs of the built fxhost on small generated files: exit codes,
// messages and output pixels.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/frames.h"
#include "media/image_file.h"
#include "media/movie_file.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using fxtest::ReadFile;
using fxtest::Result;
using fxtest::ShellQuote;
using fxtest::WriteFile;

class CliTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return (dir / name).string(); }

  // fxhost in the test's folder, with the plug-in path of the build only,
  // unless `env` (NAME=value) says otherwise; standard input from `input`.
  fxtest::RunOptions Options(const std::vector<std::string>& env = {},
                             const std::string& input = "/dev/null") const {
    return {.dir = dir, .env = env, .unsetEnv = {"FXHOST_PLUGIN_PATH"}, .input = input};
  }
  static std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> argv{FXHOST_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // Starts fxhost; the test signals it and waits.
  fxtest::Child Start(const std::vector<std::string>& args) const {
    return fxtest::Child(Command(args), Options());
  }
  // Runs fxhost to its end.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& input = "/dev/null") const {
    return fxtest::RunProgram(Command(args), Options(env, input));
  }

  // Files of the folder other than the test's own, for "nothing was left
  // behind" checks.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const fxtest::TempDir temp{"fxhost_cli"};
  const fs::path dir = temp.path();
};

// 8-bit RGBA file straight from OpenImageIO, pixels from `f(x, y, c)`.
void Write8(const std::string& path, int w, int h, int channels,
            const std::function<int(int, int, int)>& f) {
  std::vector<uint8_t> data(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        data[(y * w + x) * channels + c] = static_cast<uint8_t>(f(x, y, c));
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  OIIO::ImageSpec layout(w, h, channels, OIIO::TypeDesc::UINT8);
  if (channels == 4) {
    layout.alpha_channel = 3;
    layout.attribute("oiio:UnassociatedAlpha", 1);
  }
  ASSERT_TRUE(out->open(path, layout));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, data.data()));
  ASSERT_TRUE(out->close());
}

void WriteFlat(const std::string& path, int w, int h, int r, int g, int b) {
  Write8(path, w, h, 4, [&](int, int, int c) {
    return c == 0 ? r : c == 1 ? g : c == 2 ? b : 255;
  });
}

struct Pixels {
  int width = 0, height = 0, channels = 0;
  OIIO::TypeDesc format;
  std::vector<uint16_t> data;  // as stored, 8- or 16-bit
  int At(int x, int y, int c) const {
    return data[(static_cast<size_t>(y) * width + x) * channels + c];
  }
};

Pixels ReadRaw(const std::string& path) {
  Pixels p;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  EXPECT_TRUE(in) << path;
  if (!in) return p;
  p.width = in->spec().width;
  p.height = in->spec().height;
  p.channels = in->spec().nchannels;
  p.format = in->spec().format;
  p.data.resize(static_cast<size_t>(p.width) * p.height * p.channels);
  EXPECT_TRUE(in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::UINT16, p.data.data()));
  if (p.format == OIIO::TypeDesc::UINT8) {
    for (auto& v : p.data) v = static_cast<uint16_t>(v / 257);  // OIIO widened 8 to 16 by 257
  }
  return p;
}

// A 16-bit file as this tool writes it, from a world with many values.
void WriteDeepTestFile(const std::string& path, int w, int h) {
  render_host::World world(w, h, render_host::Depth::k16);
  int i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++i)
      world.At16(x, y) = {
          static_cast<uint16_t>((i * 5) % 32769), static_cast<uint16_t>((i * 131) % 32769),
          static_cast<uint16_t>((i * 2749) % 32769), static_cast<uint16_t>((i * 16411) % 32769)};
  media::WriteImage(world, path, path);
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A PNG that is only a header claiming width x height: cheap, and enough
// for the size checks that come before any pixel is read.
void WritePngHeaderOnly(const std::string& path, uint32_t width, uint32_t height) {
  std::string ihdr = "IHDR" + Be32(width) + Be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + ihdr + Be32(Crc32(ihdr));
  // An empty IDAT: readers stop at the first IDAT before any pixel.
  for (std::string chunk : {"IDAT", "IEND"}) png += Be32(0) + chunk + Be32(Crc32(chunk));
  WriteFile(path, png);
}

const std::string kModule = FXHOST_TEST_MODULE;

// ---------------------------------------------------------------------------

TEST_F(CliTest, CopyKeepsSixteenBitFileBitForBit) {
  WriteDeepTestFile(P("in.png"), 97, 61);
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Pixels in = ReadRaw(P("in.png")), out = ReadRaw(P("out.png"));
  EXPECT_EQ(out.format, OIIO::TypeDesc::UINT16);
  ASSERT_EQ(out.width, 97);
  EXPECT_EQ(in.data, out.data);
  // TIFF keeps it too.
  r = Run({"render", kModule, "-i", "in.png", "-o", "out.tif", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadRaw(P("out.tif")).data, in.data);
}

TEST_F(CliTest, EightBitInSixteenBitWorldAndAlphaLessInput) {
  // RGB file (no alpha): values 0, 1, 128, 255 in red.
  const int values[] = {0, 1, 128, 255};
  Write8(P("in.png"), 4, 1, 3, [&](int x, int, int c) { return c == 0 ? values[x] : 0; });
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--depth", "16", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels out = ReadRaw(P("out.png"));
  ASSERT_EQ(out.channels, 3);  // no alpha in, every pixel opaque: no alpha out
  EXPECT_EQ(out.format, OIIO::TypeDesc::UINT16);
  // c8 -> (c8 * 32768 + 127) / 255 -> (c15 * 65535 + 16384) / 32768:
  // 0 -> 0 -> 0, 1 -> 129 -> 258, 128 -> 16448 -> 32895, 255 -> 32768 -> 65535.
  const int expected[] = {0, 258, 32895, 65535};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.At(x, 0, 0), expected[x]) << x;
  // Default depth for an 8-bit file is 8: an 8-bit file out, values as is.
  r = Run({"render", kModule, "-i", "in.png", "-o", "out8.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels out8 = ReadRaw(P("out8.png"));
  EXPECT_EQ(out8.format, OIIO::TypeDesc::UINT8);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out8.At(x, 0, 0), values[x]);
}

// The output keeps the input's channels where the render allows: alpha
// only where the input had it or the render made a pixel transparent, one
// grey channel while every pixel is grey.
TEST_F(CliTest, OutputKeepsTheInputsChannelLayout) {
  Write8(P("grey.png"), 4, 2, 1, [](int x, int, int) { return x * 60; });
  Write8(P("greya.png"), 4, 2, 2, [](int x, int, int c) { return c == 0 ? x * 60 : 200; });
  Write8(P("rgb.png"), 4, 2, 3, [](int x, int, int c) { return x * 60 + c; });
  Write8(P("rgba.png"), 4, 2, 4, [](int x, int, int c) { return c == 3 ? 255 : x * 60 + c; });
  Write8(P("clear.png"), 4, 2, 4, [](int x, int, int c) { return c == 3 ? x * 80 : 50; });
  Write8(P("colour.png"), 4, 2, 3, [](int, int, int c) { return c * 100; });
  struct Case {
    const char* input;
    const char* layer;  // shown instead of the input (Source=Layer), or null
    int channels;
  };
  for (const Case& c :
       {Case{"grey.png", nullptr, 1}, Case{"greya.png", nullptr, 2}, Case{"rgb.png", nullptr, 3},
        Case{"rgba.png", nullptr, 4}, Case{"rgb.png", "clear.png", 4},
        Case{"grey.png", "colour.png", 3}, Case{"grey.png", "clear.png", 2}}) {
    std::vector<std::string> args = {"render", kModule, "-i", c.input, "-o", "out.tif", "-q"};
    if (c.layer)
      args.insert(args.end(), {"--set", "Source=Layer", "--set", std::string("Layer=") + c.layer});
    const Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadRaw(P("out.tif")).channels, c.channels)
        << c.input << " " << (c.layer ? c.layer : "");
  }
}

TEST_F(CliTest, LayerFileOfAnotherDepthAndSize) {
  WriteDeepTestFile(P("in.png"), 6, 4);
  WriteFlat(P("layer.png"), 6, 4, 255, 128, 0);
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--set", "Source=Layer",
                  "--set", "Layer=layer.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels out = ReadRaw(P("out.png"));
  EXPECT_EQ(out.format, OIIO::TypeDesc::UINT16);  // the input's depth
  EXPECT_EQ(out.At(2, 2, 0), 65535);
  EXPECT_EQ(out.At(2, 2, 1), 32895);  // 128 as above
  EXPECT_EQ(out.At(2, 2, 2), 0);
}

TEST_F(CliTest, SequenceWithFramePatterns) {
  for (int f = 1; f <= 3; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "in_%04d.png", f);
    WriteFlat(P(name), 5, 3, f * 50, 0, 0);
  }
  Result r = Run({"render", kModule, "-i", "in_%04d.png", "-o", "out_%04d.png", "--frames", "1-3"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Not a terminal: one line per frame.
  EXPECT_NE(r.err.find("frame 1 (1/3)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame 3 (3/3)"), std::string::npos) << r.err;
  for (int f = 1; f <= 3; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "out_%04d.png", f);
    EXPECT_EQ(ReadRaw(P(name)).At(4, 2, 0), f * 50) << name;
  }
  // A pattern that matches nothing, and a gap in the sequence.
  r = Run({"render", kModule, "-i", "none_%04d.png", "-o", "x_%04d.png", "--frames", "1-3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("none_%04d.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("matches no file"), std::string::npos) << r.err;
  r = Run({"render", kModule, "-i", "in_%04d.png", "-o", "x_%04d.png", "--frames", "1-4"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("in_0004.png"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("x_0001.png")));
  // Several frames into one file would overwrite each other.
  r = Run({"render", kModule, "-i", "in_%04d.png", "-o", "single.png", "--frames", "1-3"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("single.png"), std::string::npos) << r.err;
}

TEST_F(CliTest, PluginErrorByNameAndNumberLeavesEarlierOutputs) {
  WriteFlat(P("in.png"), 4, 4, 10, 20, 30);
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--set", "Error Code=4"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("PF_Err_OUT_OF_MEMORY (4)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("out.png")));

  // Frames 1 and 2 render, frame 3 fails: 1 and 2 stay, the old frame 3
  // file is untouched, no temporary file is left.
  WriteFile(P("seq_0003.png"), "old");
  WriteFile(P("job.json"), R"({"plugin": ")" + kModule + R"(", "input": "in.png",
    "output": "seq_%04d.png", "frames": "1-3",
    "params": {"Error Code": [[2, 0], [3, 516]]}})");
  r = Run({"render", "--job", "job.json", "-q", "--allow-job-modules"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("PF_Err_BAD_CALLBACK_PARAM (516)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame 3"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(P("seq_0001.png")));
  EXPECT_TRUE(fs::exists(P("seq_0002.png")));
  EXPECT_EQ(ReadFile(P("seq_0003.png")), "old");
  const std::vector<std::string> expected{"in.png", "job.json", "seq_0001.png", "seq_0002.png",
                                          "seq_0003.png"};
  EXPECT_EQ(Files(), expected);
}

// Each frame of a sequence renders from its own files although the next
// frame's are read while it renders: per-frame inputs and per-frame layers
// of distinct colours, and with -q --stats only the timing lines appear.
TEST_F(CliTest, ReadAheadKeepsEachFrameItsOwnFilesAndStatsTimeEveryFrame) {
  auto name = [](const char* pattern, int f) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, f);
    return std::string(text);
  };
  for (int f = 1; f <= 3; ++f) {
    WriteFlat(P(name("in_%04d.png", f)), 5, 3, f * 40, 1, 2);
    WriteFlat(P(name("map_%04d.png", f)), 5, 3, 3, f * 60, 4);
  }
  Result r = Run({"render", kModule, "-i", "in_%04d.png", "-o", "out_%04d.png", "--frames", "1-3",
                  "-q", "--stats"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (int f = 1; f <= 3; ++f)
    EXPECT_EQ(ReadRaw(P(name("out_%04d.png", f))).At(4, 2, 0), f * 40) << f;
  // Whole-line matches: %n is stored only when the format matched up to it.
  std::istringstream lines(r.err);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 4u) << r.err;
  double t[8];
  for (int f = 1; f <= 3; ++f) {
    int frame = 0, end = -1;
    std::sscanf(got[f - 1].c_str(),
                "frame %d: read %lf ms (waited %lf ms), render %lf ms, write %lf ms%n", &frame,
                &t[0], &t[1], &t[2], &t[3], &end);
    EXPECT_EQ(end, static_cast<int>(got[f - 1].size())) << got[f - 1];
    EXPECT_EQ(frame, f) << got[f - 1];
  }
  int count = 0, end = -1;
  std::sscanf(got[3].c_str(),
              "total: %d frames in %lf ms; read %lf ms (mean %lf, waited %lf), render %lf ms "
              "(mean %lf), write %lf ms (mean %lf)%n",
              &count, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &end);
  EXPECT_EQ(end, static_cast<int>(got[3].size())) << got[3];
  EXPECT_EQ(count, 3);

  // The layer read ahead for each frame is that frame's own.
  r = Run({"render", kModule, "-i", "in_%04d.png", "-o", "lay_%04d.png", "--frames", "1-3", "--set",
           "Source=Layer", "--set", "Layer=map_%04d.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int f = 1; f <= 3; ++f)
    EXPECT_EQ(ReadRaw(P(name("lay_%04d.png", f))).At(4, 2, 1), f * 60) << f;

  // A file that fails while it is read ahead fails its own frame, named, with
  // the frames before it written and nothing of its own left.
  struct Case {
    const char* broken;
    const char* mentions;
    int failing;  // the frame
  } cases[] = {{"in_0003.png", "input 'in_0003.png'", 3},
               {"map_0002.png", "layer 'map_0002.png'", 2}};
  for (const Case& c : cases) {
    const std::string keep = ReadFile(P(c.broken));
    WriteFile(P(c.broken), "not an image");
    for (int f = 1; f <= 3; ++f) fs::remove(P(name("bad_%04d.png", f)));
    r = Run({"render", kModule, "-i", "in_%04d.png", "-o", "bad_%04d.png", "--frames", "1-3",
             "--set", "Source=Layer", "--set", "Layer=map_%04d.png", "-q", "--stats"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not an image"), std::string::npos) << r.err;
    const int failing = c.failing;
    for (int f = 1; f <= 3; ++f)
      EXPECT_EQ(fs::exists(P(name("bad_%04d.png", f))), f < failing) << c.broken << " " << f;
    EXPECT_NE(r.err.find("frame " + std::to_string(failing - 1) + ": read"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("frame " + std::to_string(failing) + ": read"), std::string::npos)
        << r.err;
    for (const std::string& file : Files())
      EXPECT_EQ(file.find(".part"), std::string::npos) << file;
    WriteFile(P(c.broken), keep);
  }
}

struct BadSet {
  const char* set;
  const char* mentions;
};

void PrintTo(const BadSet& b, std::ostream* os) { *os << b.set; }

class SetErrors : public CliTest, public ::testing::WithParamInterface<BadSet> {};

TEST_P(SetErrors, AreUsageErrorsNamingTheProblem) {
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--mask", "M 0 0 L 3 3",
                  "--set", GetParam().set});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetErrors,
    ::testing::Values(BadSet{"Eror Code=1", "Error Code"},  // suggests the nearest name
                      BadSet{"Error Code=abc", "abc"}, BadSet{"Error Code=nan", "Error Code"},
                      BadSet{"Error Code=inf", "Error Code"}, BadSet{"Source=Sideways", "Sideways"},
                      BadSet{"Source=3", "Source"}, BadSet{"Slow=maybe", "maybe"},
                      BadSet{"Path=2", "Path"},  // one mask only
                      BadSet{"Point=100000,0", "Point"}, BadSet{"Error Code", "NAME=VALUE"}));

TEST_F(CliTest, ClampedValueWarnsAndRenders) {
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  Result r =
      Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--set", "Error Code=-5", "-q"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(P("out.png")));
}

TEST_F(CliTest, BadInputFiles) {
  WriteFile(P("text.png"), "this is not an image\n");
  WriteFile(P("empty.png"), "");
  fs::create_directory(P("folder.png"));
  WritePngHeaderOnly(P("wide.png"), 40000, 10);
  WritePngHeaderOnly(P("zero.png"), 0, 10);
  Write8(P("full.png"), 64, 64, 4,
         [](int x, int y, int c) { return (x * 7 + y * 13 + c * 101) * 2654435761u >> 24; });
  const std::string full = ReadFile(P("full.png"));
  WriteFile(P("truncated.png"), full.substr(0, full.size() / 2));
  struct Case {
    const char* file;
    const char* mentions;
  } cases[] = {{"missing.png", "no such file"}, {"folder.png", "folder"},
               {"text.png", "not an image"},    {"empty.png", "not an image"},
               {"wide.png", "40000"},           {"zero.png", "zero.png"},
               {"truncated.png", "truncated"}};
  for (const Case& c : cases) {
    Result r = Run({"render", kModule, "-i", c.file, "-o", "out.png"});
    EXPECT_EQ(r.code, 1) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("out.png"))) << c.file;
  }
  // A bad layer file is named as such.
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--set", "Layer=text.png"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("layer 'text.png'"), std::string::npos) << r.err;
  // An output into a folder that is not there.
  r = Run({"render", kModule, "-i", "in.png", "-o", "nofolder/out.png"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("'nofolder' does not exist"), std::string::npos) << r.err;
  if (::getuid() != 0) {  // root reads anything
    WriteFlat(P("locked.png"), 4, 4, 1, 2, 3);
    fs::permissions(P("locked.png"), fs::perms::none);
    r = Run({"render", kModule, "-i", "locked.png", "-o", "out.png"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("locked.png"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, OutputThatIsAnInputIsRefused) {
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  fs::create_directory(P("sub"));
  for (const char* out : {"in.png", "./sub/../in.png"}) {
    Result r = Run({"render", kModule, "-i", "in.png", "-o", out});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
  }
  fs::create_symlink(P("in.png"), P("link.png"));
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--set", "Layer=in.png"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Run({"render", kModule, "-i", "in.png", "-o", "link.png"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(ReadRaw(P("in.png")).At(0, 0, 0), 1);
}

TEST_F(CliTest, PluginsAndModules) {
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  Result r = Run({"render", "nosuchplugin", "-i", "in.png", "-o", "out.png"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("unknown plug-in 'nosuchplugin'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;  // nothing near
#if FXHOST_HAVE_TESSAVANE
  r = Run({"render", "tesavane", "-i", "in.png", "-o", "out.png"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("unknown plug-in 'tesavane'; did you mean tessavane? "), std::string::npos)
      << r.err;
#endif
  r = Run({"render", FXHOST_NO_ENTRY_MODULE, "-i", "in.png", "-o", "out.png"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("fxtest_no_entry"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("EntryPointFunc"), std::string::npos) << r.err;
  r = Run({"render", "in.png", "-i", "in.png", "-o", "out.png"});  // not a module
  EXPECT_EQ(r.code, 2) << r.err;

  // Found by name, in any case, on FXHOST_PLUGIN_PATH.
  const std::string path = fs::path(kModule).parent_path().string();
  r = Run({"list"}, {"FXHOST_PLUGIN_PATH=" + path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("fxtest_module "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" FxTest v1.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fxtest_no_entry"), std::string::npos) << r.out;
  r = Run({"about", "FXTEST_MODULE"}, {"FXHOST_PLUGIN_PATH=" + path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "FxTest v1.0\nA module for tests.\n");
}

TEST_F(CliTest, VersionNamesTheToolAndItsLibraries) {
  const Result r = Run({"--version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("fxhost 1.0 (image files: libpng ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(", movies: FFmpeg "), std::string::npos) << r.out;
}

TEST_F(CliTest, ParamsAsTableAndJson) {
  Result r = Run({"params", kModule});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Source"), std::string::npos);
  EXPECT_NE(r.out.find("1 Input, 2 Layer"), std::string::npos) << r.out;
  r = Run({"params", kModule, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\": \"Error Code\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"type\": \"popup\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"choices\""), std::string::npos) << r.out;
#if FXHOST_HAVE_ORRELIN
  // Units where one applies, in the table and in JSON.
  r = Run({"params", "orrelin"});
  EXPECT_NE(
      r.out.find("Map Time Scale       float slider  25             percent of the path length"),
      std::string::npos)
      << r.out;
  r = Run({"params", "orrelin", "--json"});
  EXPECT_NE(r.out.find("\"unit\": \"percent of the path length\""), std::string::npos) << r.out;
#endif
}

TEST_F(CliTest, MasksMeasuredAndMalformed) {
  // A 3-4-5 line and a closed 10-pixel square.
  Result r = Run({"mask", "measure", "M 0 0 L 30 40 M 0 0 H 10 V 10 H 0 Z"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"closed\": false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"closed\": true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"length\": 50"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"length\": 40"), std::string::npos) << r.out;

  // So far out that its length would overflow: refused, not measured as 0.
  r = Run({"mask", "measure", "M 0 0 L 1e200 1e200"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("beyond 1e100 pixels"), std::string::npos) << r.err;

  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--mask", "M 10 20 L 30"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--mask"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("position"), std::string::npos) << r.err;
  WriteFile(P("bad.svg"), "<svg><path d=\"M 0 0 Q 1\"/></svg>");
  r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--mask", "@bad.svg"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("bad.svg"), std::string::npos) << r.err;
  WriteFile(P("none.json"), R"({"masks": []})");
  r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--mask", "@none.json"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("'@none.json': holds no mask"), std::string::npos) << r.err;
  r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--mask", "@gone.json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("gone.json"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("out.png")));
}

TEST_F(CliTest, JobFilesAndOverrides) {
  WriteFlat(P("in.png"), 4, 4, 7, 8, 9);
  WriteFile(P("wrong.json"), R"({"plugin": 5, "input": "in.png", "output": "out.png"})");
  Result r = Run({"render", "--job", "wrong.json"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("wrong.json"), std::string::npos) << r.err;
  WriteFile(
      P("wrongkey.json"),
      R"({"plugin": "x", "input": "in.png", "output": "out.png", "params": {"Slow": [[1, "on"], ["two", "off"]]}})");
  r = Run({"render", "--job", "wrongkey.json"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("wrongkey.json"), std::string::npos) << r.err;
  // Missing fields are asked for by their options.
  WriteFile(P("noinput.json"), R"({"plugin": ")" + kModule + R"(", "output": "out.png"})");
  r = Run({"render", "--job", "noinput.json", "--allow-job-modules"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("-i INPUT"), std::string::npos) << r.err;
  WriteFile(P("nooutput.json"), R"({"plugin": ")" + kModule + R"(", "input": "in.png"})");
  r = Run({"render", "--job", "nooutput.json", "--allow-job-modules"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("-o OUTPUT"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("out.png")));

  // A job file that brings its own native code is refused unless asked for;
  // a plug-in named on the command line is the user's own choice.
  fs::copy_file(kModule, P("plugin.so"));
  for (const std::string& module :
       {std::string("./plugin.so"), std::string("plugin.so"), kModule}) {
    WriteFile(P("module.json"),
              R"({"plugin": ")" + module + R"(", "input": "in.png", "output": "out.png"})");
    r = Run({"render", "--job", "module.json"});
    EXPECT_EQ(r.code, 2) << module;
    EXPECT_NE(r.err.find("'module.json': \"plugin\" '" + module + "' is a module file"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--allow-job-modules"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(P("out.png")));
  r = Run({"render", kModule, "--job", "module.json", "-q"});
  EXPECT_EQ(r.code, 0) << r.err;

  // Files in a job are relative to it; a flag beside --job overrides it.
  fs::create_directory(P("jobs"));
  WriteFlat(P("jobs/in.png"), 4, 4, 70, 80, 90);
  WriteFile(P("jobs/copy.json"), R"({"plugin": ")" + kModule +
                                     R"(", "input": "in.png", "output": "out.png", "depth": 16,
                                     "params": {"Error Code": [[0, 4]]}})");
  r = Run({"render", "--job", "jobs/copy.json", "--set", "Error Code=0", "--depth", "8", "-q",
           "--allow-job-modules"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels out = ReadRaw(P("jobs/out.png"));
  EXPECT_EQ(out.format, OIIO::TypeDesc::UINT8);
  EXPECT_EQ(out.At(0, 0, 0), 70);
}

TEST_F(CliTest, UsageErrorsOfOptions) {
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  struct Case {
    std::vector<std::string> extra;
    const char* mentions;
  } cases[] = {{{"--depth", "12"}, "--depth"},
               {{"--quality", "best"}, "--quality"},
               {{"--resolution", "tenth"}, "--resolution"},
               {{"--frames", "x-y"}, "--frames"},
               {{"--fps", "0"}, "--fps"},
               {{"--threads", "-2"}, "--threads"},
               {{"--pixel-aspect", "0/1"}, "--pixel-aspect"},
               {{"--pixel-aspect", "2/0"}, "--pixel-aspect"},
               {{"--bogus"}, "--bogus"}};
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", kModule, "-i", "in.png", "-o", "out.png"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Result r = Run(args);
    EXPECT_EQ(r.code, 2) << c.mentions << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.gif"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("out.gif"), std::string::npos) << r.err;
  r = Run({});
  EXPECT_EQ(r.code, 2);
  r = Run({"render", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("JPEG has no alpha"), std::string::npos);
}

TEST_F(CliTest, ReducedResolutionHasTheReducedSize) {
  WriteFlat(P("in.png"), 9, 6, 100, 50, 25);
  Result r =
      Run({"render", kModule, "-i", "in.png", "-o", "out.png", "--resolution", "half", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels out = ReadRaw(P("out.png"));
  EXPECT_EQ(out.width, 5);  // ceil(9 / 2)
  EXPECT_EQ(out.height, 3);
  EXPECT_EQ(out.At(1, 1, 0), 100);  // a flat picture stays flat
}

TEST_F(CliTest, InterruptKeepsFinishedFramesAndLeavesNoPartialFile) {
  Write8(P("in.png"), 8, 200, 4, [](int, int y, int c) { return c == 3 ? 255 : y; });
  fxtest::Child child = Start({"render", kModule, "-i", "in.png", "-o", "seq_%04d.png", "--frames",
                               "1-30", "--set", "Slow=on", "--threads", "1"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(P("seq_0001.png")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.pid(), SIGINT);
  const Result r = child.Wait();
  ASSERT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(P("seq_0001.png")));
  // The message counts the frames left in place.
  const std::string text = r.err;
  int said = -1;
  std::sscanf(text.c_str() + std::min(text.size(), text.find("interrupted")),
              "interrupted by %*[A-Z]: %d of 30", &said);
  const std::vector<std::string> left = Files();
  EXPECT_EQ(said, std::count_if(left.begin(), left.end(),
                                [](const std::string& n) { return n.rfind("seq_", 0) == 0; }))
      << text;
  EXPECT_FALSE(fs::exists(P("seq_0030.png")));
  for (const std::string& name : Files()) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    if (name.rfind("seq_", 0) == 0) {
      EXPECT_EQ(ReadRaw(P(name)).At(3, 150, 0), 150) << name;
    }
  }
}

// A write that fails in the middle of a sequence: on a small file system
// that fills up (when the test may mount one), else at a target that is a
// folder. The frames before the failed one are in place and complete, the
// failed frame and every later one are not, and no temporary file is left.
TEST_F(CliTest, WriteFailureInTheMiddleOfASequenceKeepsTheFramesBeforeIt) {
  // Noise does not compress: each 64x64 frame at level 0 is about 16 KB.
  uint32_t seed = 1;
  Write8(P("noise.png"), 64, 64, 4, [&](int, int, int c) {
    seed = seed * 1103515245u + 12345u;
    return c == 3 ? 255 : static_cast<int>(seed >> 24);
  });
  fs::create_directory(P("out"));
  bool mounted = false;
  if (::geteuid() == 0) {
    const std::string mount =
        "mount -t tmpfs -o size=200k tmpfs " + ShellQuote(P("out")) + " 2>/dev/null";
    mounted = std::system(mount.c_str()) == 0;
  }
  if (!mounted) fs::create_directory(P("out/f_0009.png"));  // in the way of frame 9
  Result r = Run({"render", kModule, "-i", "noise.png", "-o", "out/f_%04d.png", "--frames", "1-30",
                  "--compression", "0", "--writers", "4", "-q"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(P("out")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<Pixels> frames;
  for (const std::string& name : names) {
    if (name.rfind("f_", 0) == 0 && fs::is_regular_file(P("out/" + name))) {
      frames.push_back(ReadRaw(P("out/" + name)));
    }
  }
  if (mounted) std::system(("umount " + ShellQuote(P("out"))).c_str());

  EXPECT_EQ(r.code, 1) << r.err;
  int failed = 0;
  const size_t named = std::min(r.err.size(), r.err.find("f_"));
  ASSERT_EQ(std::sscanf(r.err.c_str() + named, "f_%d.png", &failed), 1) << r.err;
  ASSERT_GT(failed, 1) << r.err;
  // Exactly the frames before the failed one, each decoding to the input.
  std::vector<std::string> expected;
  for (int f = 1; f < failed; ++f) expected.push_back(core::FormatFramePath("f_%04d.png", f));
  if (!mounted) expected.push_back("f_0009.png");  // the folder in the way
  EXPECT_EQ(names, expected) << r.err;
  ASSERT_EQ(frames.size(), static_cast<size_t>(failed - 1));
  for (const Pixels& p : frames) EXPECT_EQ(p.data, ReadRaw(P("noise.png")).data);
}

// The file's bytes with the writing time that TIFF and OpenEXR files carry
// ("2026:01:31 12:00:00") blanked.
std::string WithoutTimestamps(const std::string& bytes) {
  static const std::regex kTime("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(bytes, kTime, "0000:00:00 00:00:00");
}

// Output bytes do not depend on the render threads, the encoders' threads
// or the number of frames encoded at once, in any format.
TEST_F(CliTest, OutputBytesAreTheSameForAnyThreadsAndWriters) {
  const bool tessavane = FXHOST_HAVE_TESSAVANE;
  WriteDeepTestFile(P("in.png"), 97, 61);
  Write8(P("map.png"), 97, 61, 3, [](int x, int y, int) { return (x * 7 + y * 3) % 256; });
  struct Pool {
    const char* threads;
    const char* writers;
  };
  const Pool pools[] = {{"1", "1"}, {"3", "2"}, {"0", "7"}};
  for (const char* ext : {"png", "tif", "exr"}) {
    std::vector<std::string> first;
    for (const Pool& pool : pools) {
      const std::string pattern = std::string("o_") + pool.threads + "_%04d." + ext;
      std::vector<std::string> args{"render",    tessavane ? "tessavane" : kModule,
                                    "-i",        "in.png",
                                    "-o",        pattern,
                                    "--frames",  "1-6",
                                    "--threads", pool.threads,
                                    "--writers", pool.writers,
                                    "-q"};
      if (tessavane) {
        for (const char* set : {"Map Layer=map.png", "Displacement Amount=35"}) {
          args.push_back("--set");
          args.push_back(set);
        }
      }
      Result r = Run(args);
      ASSERT_EQ(r.code, 0) << r.err;
      std::vector<std::string> bytes;
      for (int f = 1; f <= 6; ++f) {
        bytes.push_back(WithoutTimestamps(ReadFile(P(core::FormatFramePath(pattern, f)))));
      }
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first)
            << ext << " with " << pool.threads << " threads, " << pool.writers << " writers";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The two plug-ins, when they are part of the build.

// `cmake --install` puts the tool and the plug-ins where the installed copy
// finds them, without the build tree's folder.
TEST_F(CliTest, InstalledCopyFindsItsPlugins) {
  if (!FXHOST_HAVE_TESSAVANE || !FXHOST_HAVE_ORRELIN) GTEST_SKIP() << "plug-ins not built";
  const std::string cmd = std::string(FXHOST_CMAKE) + " --install " +
                          ShellQuote(FXHOST_BINARY_DIR) + " --prefix " + ShellQuote(P("prefix")) +
                          " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string exe = P("prefix/bin/fxhost");
  ASSERT_TRUE(fs::exists(exe));
  ASSERT_TRUE(fs::exists(P("prefix/lib/fxhost/plugins/Orrelin.so")));
  // The formats' modules, where the installed tool looks beside its bin/.
  for (const char* module : {"fxhost_png.so", "fxhost_oiio.so", "fxhost_movie.so"}) {
    EXPECT_TRUE(fs::exists(P("prefix/lib/fxhost/") + module)) << module;
  }
  const std::string run =
      "env -u FXHOST_PLUGIN_PATH " + ShellQuote(exe) + " list > " + ShellQuote(P("list.txt"));
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string list = ReadFile(P("list.txt"));
  EXPECT_NE(list.find("Orrelin    Orrelin v1.5"), std::string::npos) << list;
  EXPECT_NE(list.find("Tessavane  Tessavane, v1.5"), std::string::npos) << list;
  const std::string about = "env -u FXHOST_PLUGIN_PATH " + ShellQuote(exe) +
                            " params orrelin --json > " + ShellQuote(P("params.json"));
  ASSERT_EQ(std::system(about.c_str()), 0);
  EXPECT_NE(ReadFile(P("params.json")).find("Layer Tiling"), std::string::npos);

  // The man page made from the help, and completion that asks the tool.
  const std::string man = ReadFile(P("prefix/share/man/man1/fxhost.1"));
  EXPECT_NE(man.find("\n.TH FXHOST \"1\""), std::string::npos) << man.substr(0, 200);
  EXPECT_NE(man.find("\n.SH \"FXHOST RENDER\""), std::string::npos);
  EXPECT_NE(man.find("--codec"), std::string::npos);
  EXPECT_TRUE(fs::exists(P("prefix/share/zsh/site-functions/_fxhost")));
  auto complete = [&](const std::string& words, int cword) {
    const std::string script =
        "source " + ShellQuote(P("prefix/share/bash-completion/completions/fxhost")) +
        "; COMP_WORDS=(" + ShellQuote(exe) + " " + words +
        "); COMP_CWORD=" + std::to_string(cword) + "; _fxhost; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const std::string run = "env -u FXHOST_PLUGIN_PATH bash -c " + ShellQuote(script) + " > " +
                            ShellQuote(P("complete.txt"));
    EXPECT_EQ(std::system(run.c_str()), 0);
    return ReadFile(P("complete.txt"));
  };
  EXPECT_EQ(complete("render tes", 2), "tessavane\n");
  EXPECT_EQ(complete("render orrelin --set Map", 4),
            "\"Map Layer=\n\"Map Behaviour=\n\"Map Time Scale=\n");
  EXPECT_EQ(complete("render orrelin --quality ''", 4), "high\nlow\n");
}

TEST_F(CliTest, TessavaneCopiesAtAmountZeroAndDisplacesOtherwise) {
  if (!FXHOST_HAVE_TESSAVANE) GTEST_SKIP() << "Tessavane is not built";
  WriteDeepTestFile(P("in.png"), 33, 21);
  Result r = Run({"render", "TESSAVANE", "-i", "in.png", "-o", "out.png", "--set",
                  "Displacement Amount=0", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadRaw(P("out.png")).data, ReadRaw(P("in.png")).data);

  // A map that is a ramp moves the stripes; a flat picture stays flat.
  Write8(P("stripes.png"), 40, 30, 4,
         [](int x, int, int c) { return c == 3 ? 255 : (x % 8) * 30; });
  Write8(P("ramp.png"), 40, 30, 3, [](int x, int y, int) { return (x * 3 + y * 5) % 256; });
  r = Run({"render", "tessavane", "-i", "stripes.png", "-o", "moved.png", "--set",
           "Map Layer=ramp.png", "--set", "Displacement Amount=300", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels in = ReadRaw(P("stripes.png")), moved = ReadRaw(P("moved.png"));
  ASSERT_EQ(moved.width, 40);
  EXPECT_NE(in.data, moved.data);
}

TEST_F(CliTest, OrrelinMovesContentAlongAStraightPath) {
  if (!FXHOST_HAVE_ORRELIN) GTEST_SKIP() << "Orrelin is not built";
  // Column c holds red 10 * c on a 21-wide layer; the path runs 10 pixels to
  // the right, the map is white, so at 50 % every pixel shows the input 5
  // pixels to its left, wrapped with the period of 20 that tiling uses.
  Write8(P("in.png"), 21, 3, 4, [](int x, int, int c) {
    return c == 0 ? 10 * x : c == 3 ? 255 : 0;
  });
  WriteFlat(P("white.png"), 21, 3, 255, 255, 255);
  Result r = Run({"render", "orrelin", "-i", "in.png", "-o", "out.png", "--mask", "M 2 1 L 12 1",
                  "--set", "Path=1", "--set", "Map Layer=white.png", "--set",
                  "Displacement Amount=50", "--set", "Layer Tiling=Tile", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  Pixels out = ReadRaw(P("out.png"));
  const int expected[][2] = {{10, 50}, {7, 20}, {20, 150}, {3, 180}, {0, 150}};
  for (const auto& [x, red] : expected) EXPECT_NEAR(out.At(x, 1, 0), red, 1) << "x " << x;

  // Amount 0 leaves the picture as it is.
  r = Run({"render", "orrelin", "-i", "in.png", "-o", "still.png", "--mask", "M 2 1 L 12 1",
           "--set", "Path=1", "--set", "Displacement Amount=0", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadRaw(P("still.png")).data, ReadRaw(P("in.png")).data);
}

}  // namespace

// Frame k of a movie is frame k of the sequence: a movie made from numbered
// frames renders exactly as the frames do, and a lossless movie output
// decodes to the same pictures as the rendered files, byte for byte.
TEST_F(CliTest, MoviesInAndOutAreFrameAccurate) {
  if (!FXHOST_HAVE_TESSAVANE) GTEST_SKIP() << "Tessavane is not built";
  for (int k = 1; k <= 6; ++k) {
    // Each frame carries its number in every pixel, and a pattern to displace.
    Write8(P("f_" + std::to_string(10000 + k).substr(1) + ".png"), 24, 16, 4,
           [k](int x, int y, int c) {
             return c == 0 ? k * 40 : c == 1 ? x * 10 : c == 2 ? y * 15 : 200 + k;
           });
  }
  Write8(P("map.png"), 24, 16, 3, [](int x, int y, int) { return (x * 11 + y * 7) % 256; });
  const std::vector<std::string> displace = {"--set", "Map Layer=map.png", "--set",
                                             "Displacement Amount=400", "-q"};
  auto render = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"render", "tessavane"});
    args.insert(args.end(), displace.begin(), displace.end());
    return Run(args);
  };
  Result r = Run({"render", "tessavane", "-i", "f_%04d.png", "-o", "in.mkv", "--frames", "1-6",
                  "--set", "Displacement Amount=0", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = render({"-i", "f_%04d.png", "-o", "s_%04d.png", "--frames", "2-5"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = render({"-i", "in.mkv", "-o", "m_%04d.png", "--frames", "2-5"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = render({"-i", "in.mkv", "-o", "out.mkv", "--frames", "2-5"});
  ASSERT_EQ(r.code, 0) << r.err;
  media::MovieReader out(P("out.mkv"), "test");
  EXPECT_EQ(out.FrameCount(), 4);
  for (int k = 2; k <= 5; ++k) {
    const std::string name = std::to_string(10000 + k).substr(1) + ".png";
    EXPECT_EQ(ReadFile(P("m_" + name)), ReadFile(P("s_" + name))) << "frame " << k;
    EXPECT_TRUE(out.Frame(k - 1, render_host::Depth::k8) ==
                media::ReadImage(P("s_" + name), render_host::Depth::k8, "test"))
        << "frame " << k;
  }
  // A movie as the map layer: frame k's map is the movie's frame k.
  r = Run({"render", "tessavane", "-i", "f_%04d.png", "-o", "l_%04d.png", "--frames", "3-3",
           "--set", "Map Layer=in.mkv", "--set", "Displacement Amount=400", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"render", "tessavane", "-i", "f_%04d.png", "-o", "k_%04d.png", "--frames", "3-3",
           "--set", "Map Layer=f_%04d.png", "--set", "Displacement Amount=400", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(P("l_0003.png")), ReadFile(P("k_0003.png")));

  // Without --frames a movie is all its frames; past its end is an error.
  r = render({"-i", "in.mkv", "-o", "all.mov"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(media::MovieReader(P("all.mov"), "test").FrameCount(), 6);
  r = render({"-i", "in.mkv", "-o", "past_%04d.png", "--frames", "6-7"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("input 'in.mkv': the movie has 6 frames; there is no frame 7"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(P("past_0007.png")));

  // The encoder is the container's unless named; refusals name the problem
  // and leave no file.
  r = render({"-i", "in.mkv", "-o", "bad.webm", "--codec", "qtrle"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("the qtrle encoder cannot write into .webm files"), std::string::npos)
      << r.err;
  r = render({"-i", "in.mkv", "-o", "x_%04d.png", "--codec", "ffv1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("only a movie output"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("bad.webm")));
  for (const std::string& f : Files()) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

// What renders but is likely not what was meant is said, once, in one
// warning line that names the fix; the render still runs.
TEST_F(CliTest, WarningsOfInputsThatChangeNothingOrAreClamped) {
  WriteFlat(P("in.png"), 6, 4, 10, 20, 30);
  WriteFlat(P("layer_0000.png"), 6, 4, 1, 2, 3);
  {
    // Two pixels beyond 0..1 (one bright, one negative), the rest inside.
    std::vector<float> hdr(size_t{6} * 4 * 4, 0.5f);
    hdr[0] = 4.0f;
    hdr[4 * 5 + 2] = -0.25f;
    auto out = OIIO::ImageOutput::create(P("hdr.exr"));
    OIIO::ImageSpec layout(6, 4, 4, OIIO::TypeDesc::FLOAT);
    layout.alpha_channel = 3;
    ASSERT_TRUE(out && out->open(P("hdr.exr"), layout));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, hdr.data()));
    ASSERT_TRUE(out->close());
  }
  struct Case {
    std::vector<std::string> args;
    std::string warning;
  };
  std::vector<Case> cases = {
      {{kModule, "-i", "in.png", "--mask", "M 0 0 L 5 3"},
       "the masks change nothing: no path parameter uses them; choose one with --set \"Path=1\""},
      {{kModule, "-i", "in.png", "--mask", "M 0 0 L 5 3", "--set", "Path=1", "--set", "Path=none"},
       "the masks change nothing: no path parameter uses them; choose one with --set \"Path=1\""},
      {{kModule, "-i", "in.png", "--set", "Layer=layer_%04d.png"},
       "layer 'layer_%04d.png' has a frame number pattern, but without --frames this is frame 0: "
       "'layer_0000.png' is read"},
      {{kModule, "-i", "hdr.exr", "--depth", "16"},
       "input 'hdr.exr': 2 pixels had values outside 0..1 (high dynamic range or out of gamut), "
       "clamped to 0..1: the 8- and 16-bit worlds hold no more"},
      {{kModule, "-i", "in.png", "--set", "Layer=hdr.exr"},
       "layer files: 2 pixels had values outside 0..1 (high dynamic range or out of gamut) in 1 "
       "file, clamped to 0..1: the 8- and 16-bit worlds hold no more"},
  };
  if (FXHOST_HAVE_TESSAVANE) {
    cases.push_back({{"tessavane", "-i", "in.png", "--mask", "M 0 0 L 5 3"},
                     "the masks are ignored: Tessavane has no path parameter"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "out.png", "-q"});
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "fxhost: warning: " + c.warning + "\n");
  }
  // A mask that a path parameter uses warns of nothing.
  const Result r = Run({"render", kModule, "-i", "in.png", "-o", "out.png", "-q", "--mask",
                        "M 0 0 L 5 3", "--set", "Path=1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// One picture through standard input and output: the same bytes as the
// files, the format named with --format, and refusals of what a stream
// cannot carry.
TEST_F(CliTest, StandardInputAndOutputCarryOnePicture) {
  Write8(P("in.png"), 7, 5, 4,
         [](int x, int y, int c) { return (x * 30 + y * 50 + c * 70) % 256; });
  Result r = Run({"render", kModule, "-i", "in.png", "-o", "file.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"render", kModule, "-i", "-", "-o", "-", "-q"}, {}, P("in.png"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, ReadFile(P("file.png")));
  r = Run({"render", kModule, "-i", "-", "-o", "-", "--format", "tif", "-q"}, {}, P("in.png"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 4), std::string("II*\0", 4));

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  for (const Case& c : {
           Case{{"-i", "-", "-o", "o.png"},
                1,
                "input '-' (standard input) is empty: no picture came"},
           Case{{"-i", "in.png", "-o", "-", "--format", "gif"},
                2,
                "--format 'gif': standard output takes png, tif, exr or jpg"},
           Case{{"-i", "in.png", "-o", "o.png", "--format", "png"},
                2,
                "--format 'png': only -o - (standard output) takes a format"},
           Case{
               {"-i", "in.png", "-o", "-", "--frames", "1-2"},
               2,
               "output '-' (standard output) carries one picture, but --frames 1-2 makes 2 frames"},
       }) {
    std::vector<std::string> args = {"render", kModule, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A job file's bad value is named by its JSON pointer, which holds the
// parameter's name, so the name is not said twice.
TEST_F(CliTest, JobValueErrorsNameTheirPointer) {
  WriteFlat(P("in.png"), 4, 4, 1, 2, 3);
  struct Case {
    const char* params;
    const char* message;
  };
  for (const Case& c : {
           Case{R"({"Angle": "abc"})",
                "job.json': /params/Angle: 'abc' is not a number (an angle in degrees)\n"},
           Case{R"({"Angle": [[0, 1], [2, "x"]]})",
                "job.json': /params/Angle/1/1: 'x' is not a number (an angle in degrees)\n"},
           Case{R"({"Source": 7})",
                "job.json': /params/Source: '7' is not a choice; the choices are 'Input', 'Layer' "
                "(or their numbers 1 to 2)\n"},
           Case{R"({"Sorce": 1})",
                "job.json': /params/Sorce: no parameter 'Sorce'; did you mean 'Source'?"},
       }) {
    WriteFile(P("job.json"), std::string(R"({"plugin": ")") + kModule +
                                 R"(", "input": "in.png", "output": "out.png", "params": )" +
                                 c.params + "}");
    const Result r = Run({"render", "--job", "job.json", "--allow-job-modules", "-q"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("parameter 'Angle': "), std::string::npos) << r.err;
  }
}
