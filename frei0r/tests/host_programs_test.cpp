// The frei0r modules inside the programs that load them (ffmpeg's frei0r
// filter, melt, gst-launch-1.0), compared frame for frame with `fxhost
// render` of the same settings, and their failures, which must leave the
// frame copied and the program running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "media/image_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using fxtest::Result;
using fxtest::ShellQuote;

// Lines of `text` that begin with `prefix`.
int LinesStartingWith(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

render_host::World Read(const fs::path& path) {
  return media::ReadImage(path.string(), render_host::Depth::k8, "picture");
}

// One folder for the whole suite: the example pictures, a short video made
// by ffmpeg's test source, its frames, and an MLT profile of the pictures'
// size. The programs find the modules through their own variables; the
// effect modules are found without any.
class Frei0rHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gTemp.emplace("fx_frei0r");
    gDir = gTemp->path();
    ::unsetenv("FXHOST_PLUGIN_PATH");
    ::setenv("FREI0R_PATH", FX_FREI0R_DIR, 1);
    ::setenv("MLT_FREI0R_PLUGIN_PATH", FX_FREI0R_DIR, 1);
    ::setenv("GST_REGISTRY", (gDir / "gst-registry.bin").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // melt's image producers
    ASSERT_EQ(Sh(ShellQuote(FX_MAKE_EXAMPLES) + " " + ShellQuote(P("ex"))).code, 0);
    // Lossless, so that the frames fxhost reads are the frames the programs
    // decode; one frame more than the tests use, as melt leaves a video's
    // last frame out.
    ASSERT_EQ(Sh("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 5 "
                 "-c:v ffv1 -pix_fmt bgra " +
                 ShellQuote(P("testsrc.nut")))
                  .code,
              0);
    ASSERT_EQ(Sh("ffmpeg -v error -y -i " + ShellQuote(P("testsrc.nut")) + " -pix_fmt rgba " +
                 ShellQuote(P("testsrc_%d.png")))
                  .code,
              0);
    for (const auto& [file, w, h] : {std::tuple{"p640", 640, 360}, std::tuple{"p320", 320, 240}}) {
      std::ofstream(gDir / file) << "description=test\nframe_rate_num=10\nframe_rate_den=1\nwidth="
                                 << w << "\nheight=" << h
                                 << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                    "display_aspect_num="
                                 << w << "\ndisplay_aspect_den=" << h << "\ncolorspace=709\n";
    }
  }
  static void TearDownTestSuite() { gTemp.reset(); }

  static std::string P(const std::string& name) { return (gDir / name).string(); }

  // Runs a shell command in the suite's folder; stderr is kept, with the
  // stacks of a run that hangs.
  static Result Sh(const std::string& command) {
    return fxtest::RunShell(command,
                            {.dir = gDir, .out = fxtest::Stream::kDiscard, .hangSeconds = 120});
  }

  static Result Fxhost(const std::string& args) {
    return Sh(ShellQuote(FX_FXHOST) + " render -q " + args);
  }

  // Frames 1..n of two patterns hold the same pixels.
  static void ExpectSameFrames(const std::string& a, const std::string& b, int n) {
    for (int i = 1; i <= n; ++i) {
      const std::string fa = n > 1 ? P(a + std::to_string(i) + ".png") : P(a + ".png");
      const std::string fb = n > 1 ? P(b + std::to_string(i) + ".png") : P(b + ".png");
      ASSERT_TRUE(fs::exists(fa)) << fa;
      ASSERT_TRUE(fs::exists(fb)) << fb;
      EXPECT_TRUE(Read(fa) == Read(fb)) << fa << " differs from " << fb;
    }
  }

  static inline std::optional<fxtest::TempDir> gTemp;
  static inline fs::path gDir;
};

// A render through a frei0r host and the fxhost render it must equal.
struct HostCase {
  const char* name;
  const char* host;                 // ffmpeg or melt
  const char* module;               // frei0r module
  std::vector<std::string> params;  // frei0r values in parameter order ("" skips one in melt)
  const char* fxhostArgs;           // with EX for the examples' folder
  bool sequence;                    // the testsrc video's first 4 frames, else ex/card.png
  const char* second = "";          // melt mixers: the second track's picture
  const char* consumer = "";        // melt: more consumer properties
};

std::string WithExamples(std::string text, const std::string& ex) {
  for (size_t at; (at = text.find("EX")) != std::string::npos;) text.replace(at, 2, ex);
  return text;
}

class HostRenders : public Frei0rHosts, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostRenders, MatchFxhostByteForByte) {
  const HostCase& c = GetParam();
  const std::string ex = P("ex");
  const std::string out = std::string(c.name) + "_out";
  const std::string ref = std::string(c.name) + "_ref";
  const int frames = c.sequence ? 4 : 1;
  const std::string input = c.sequence ? P("testsrc.nut") : ex + "/card.png";
  const std::string target = P(out + (c.sequence ? "%d" : "") + ".png");
  std::vector<std::string> params;
  for (const std::string& p : c.params) params.push_back(WithExamples(p, ex));

  std::string command;
  if (std::string(c.host) == "ffmpeg") {
    std::string list;
    for (size_t i = 0; i < params.size(); ++i) list += (i ? "|" : "") + params[i];
    std::string filter = std::string("frei0r=filter_name=") + c.module;
    if (!list.empty()) filter += ":filter_params='" + list + "'";
    command = "ffmpeg -v error -y -i " + ShellQuote(input) + " -vf " + ShellQuote(filter) +
              " -pix_fmt rgba " + (c.sequence ? "" : "-update 1 ") + ShellQuote(target);
  } else {
    const std::string range = " in=0 out=" + std::to_string(frames - 1);
    command = "melt -profile " + ShellQuote(P(c.sequence ? "p320" : "p640")) + " " +
              ShellQuote(input) + range;
    std::string values;
    for (size_t i = 0; i < params.size(); ++i) {
      if (!params[i].empty()) values += " " + ShellQuote(std::to_string(i) + "=" + params[i]);
    }
    if (*c.second != '\0') {
      command += " -track " + ShellQuote(WithExamples(c.second, ex)) + range +
                 " -transition frei0r." + c.module + range + " a_track=0 b_track=1" + values;
    } else {
      command += std::string(" -attach frei0r.") + c.module + values;
    }
    command += " -consumer " + ShellQuote("avformat:" + target) + " vcodec=png pix_fmt=rgba" +
               (c.sequence ? "" : " update=1") + " " + c.consumer;
  }
  const Result r = Sh(command);
  ASSERT_EQ(r.code, 0) << command << "\n" << r.err;

  const std::string fxInput = c.sequence ? "-i " + ShellQuote(P("testsrc_%d.png")) + " --frames 1-4"
                                         : "-i " + ShellQuote(ex + "/card.png");
  const std::string fxOutput = ShellQuote(P(ref + (c.sequence ? "%d" : "") + ".png"));
  const Result f = Fxhost(fxInput + " -o " + fxOutput + " " + WithExamples(c.fxhostArgs, ex));
  ASSERT_EQ(f.code, 0) << f.err;
  ExpectSameFrames(out, ref, frames);
}

const HostCase kHostCases[] = {
    {"ffmpeg_tessavane_defaults", "ffmpeg", "tessavane", {}, "tessavane", false},
    // Every kind of value: a fraction of the slider, a map file, a quarter
    // turn, a position, popups between and at their choices, a checkbox.
    {"ffmpeg_tessavane_every_type",
     "ffmpeg",
     "tessavane",
     {"0.2", "EX/blob.png", "0.25", "0.25/0.75", "0.45", "y", "1"},
     "tessavane --set 'Displacement Amount=200' --set 'Map Layer=EX/blob.png' --set Angle=90 "
     "--set Offset=160,270 --set 'Map Behaviour=Tile' --set Antialiasing=on "
     "--set 'Smooth Map Layer=9x9'",
     false},
    {"ffmpeg_orrelin_path_string",
     "ffmpeg",
     "orrelin",
     {"M 40 300 L 200 80 L 420 280 L 600 60", "EX/ramp.png", "0", "0.03", "0.02", "1"},
     "orrelin --mask 'M 40 300 L 200 80 L 420 280 L 600 60' --set Path=1 "
     "--set 'Map Layer=EX/ramp.png' --set 'Displacement Amount=30' --set 'Map Time Scale=20' "
     "--set 'Layer Tiling=Mirrored Tile'",
     false},
    {"ffmpeg_orrelin_sequence",
     "ffmpeg",
     "orrelin",
     {"M 20 200 C 80 20 220 20 300 180", "self", "0", "0.04"},
     "orrelin --mask 'M 20 200 C 80 20 220 20 300 180' --set Path=1 "
     "--set 'Displacement Amount=40'",
     true},
    {"melt_tessavane_defaults", "melt", "tessavane", {}, "tessavane", false},
    {"melt_orrelin_path_string",
     "melt",
     "orrelin",
     {"M 80 250 C 180 40 300 40 340 180 S 470 330 580 110", "", "", "0.05", "", "0.5", "0.34"},
     "orrelin --mask 'M 80 250 C 180 40 300 40 340 180 S 470 330 580 110' --set Path=1 "
     "--set 'Displacement Amount=50' --set 'Layer Tiling=Tile' --set 'Path Behaviour=Normalized'",
     false},
    {"melt_tessavane_sequence",
     "melt",
     "tessavane",
     {"0.6", "", "0.125"},
     "tessavane --set 'Displacement Amount=600' --set Angle=45",
     true},
    // Frames rendered on four threads at once, without dropping any.
    {"melt_tessavane_sequence_four_threads",
     "melt",
     "tessavane",
     {"0.6", "", "0.125"},
     "tessavane --set 'Displacement Amount=600' --set Angle=45",
     true,
     "",
     "real_time=-4"},
    // The map comes from the second track, as from a clip in an editor.
    {"melt_tessavane_mixer",
     "melt",
     "tessavane_map",
     {"1.5"},
     "tessavane --set 'Displacement Amount=1500' --set 'Map Layer=EX/blob.png'",
     false,
     "EX/blob.png"},
    {"melt_orrelin_mixer",
     "melt",
     "orrelin_map",
     {"M 40 300 L 200 80 L 420 280 L 600 60", "0.5", "0.03", "0.02"},
     "orrelin --mask 'M 40 300 L 200 80 L 420 280 L 600 60' --set Path=1 "
     "--set 'Map Layer=EX/waves.png' --set 'Map Behaviour=Tile' --set 'Displacement Amount=30' "
     "--set 'Map Time Scale=20'",
     false,
     "EX/waves.png"},
};

INSTANTIATE_TEST_SUITE_P(Frei0r, HostRenders, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures inside ffmpeg: the program goes on, every frame is its input, and
// the cause is told in one line for the whole run.
struct FailureCase {
  const char* name;
  const char* module;
  const char* params;
  const char* mentions;  // in the line
};

class HostFailures : public Frei0rHosts, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostFailures, CopyTheFrameAndSayWhyOnce) {
  const FailureCase& c = GetParam();
  std::ofstream(gDir / "not_a_picture.png") << "this is text\n";
  const std::string out = std::string(c.name) + "_out";
  const std::string filter =
      std::string("frei0r=filter_name=") + c.module + ":filter_params='" + c.params + "'";
  const Result r = Sh("ffmpeg -v error -y -i " + ShellQuote(P("testsrc.nut")) + " -vf " +
                      ShellQuote(filter) + " -pix_fmt rgba " + ShellQuote(P(out + "%d.png")));
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSameFrames(out, "testsrc_", 4);
  EXPECT_EQ(LinesStartingWith(r.err, std::string(c.module) + ": "), 1) << r.err;
  EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
}

const FailureCase kFailureCases[] = {
    {"missing_map_file", "tessavane", "0.5|no_such_map.png", "no_such_map.png"},
    {"map_file_not_a_picture", "tessavane", "0.5|not_a_picture.png", "not_a_picture.png"},
    {"path_that_does_not_parse", "orrelin", "M 10 10 L 20 nonsense", "Path"},
};

INSTANTIATE_TEST_SUITE_P(Frei0r, HostFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An untagged HD clip of 4:2:0 YUV, as ffmpeg writes one: its frei0r filter
// and fxhost see the same pixels (BT.601, ffmpeg's chroma), so the renders
// are the same too.
TEST_F(Frei0rHosts, UntaggedYuvClipRendersAsInFxhost) {
  ASSERT_EQ(Sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=10 -frames:v 2 "
               "-c:v libx264 -pix_fmt yuv420p " +
               ShellQuote(P("untagged.mp4")))
                .code,
            0);
  const Result r = Sh("ffmpeg -v error -y -i " + ShellQuote(P("untagged.mp4")) +
                      " -vf frei0r=filter_name=tessavane -pix_fmt rgba -frames:v 1 -update 1 " +
                      ShellQuote(P("untagged_ffmpeg.png")));
  ASSERT_EQ(r.code, 0) << r.err;
  const Result f = Fxhost("tessavane -i " + ShellQuote(P("untagged.mp4")) + " --frames 1 -o " +
                          ShellQuote(P("untagged_fxhost.png")));
  ASSERT_EQ(f.code, 0) << f.err;
  ExpectSameFrames("untagged_ffmpeg", "untagged_fxhost", 1);
}

// A frei0r module installed without its effect module loads, copies every
// frame and says what it looked for, once.
TEST_F(Frei0rHosts, MissingEffectModuleCopiesFramesAndSaysWhereItLooked) {
  const fs::path lib = gDir / "lonely" / "lib";
  fs::create_directories(lib / "frei0r-1");
  fs::create_directories(lib / "fxhost" / "plugins");  // installed, but empty
  fs::copy_file(std::string(FX_FREI0R_DIR) + "/tessavane.so", lib / "frei0r-1" / "tessavane.so",
                fs::copy_options::overwrite_existing);
  const Result r = Sh("FREI0R_PATH=" + ShellQuote((lib / "frei0r-1").string()) +
                      " ffmpeg -v error -y -i testsrc.nut -vf frei0r=filter_name=tessavane "
                      "-pix_fmt rgba lonely_out%d.png");
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSameFrames("lonely_out", "testsrc_", 4);
  EXPECT_EQ(LinesStartingWith(r.err, "tessavane: "), 1) << r.err;
  EXPECT_NE(r.err.find("Tessavane.so was not found"), std::string::npos) << r.err;
}

// A value beyond the valid range renders as the clamped value, said once.
TEST_F(Frei0rHosts, OutOfRangeValueIsClampedAndTold) {
  const Result r = Sh("ffmpeg -v error -y -i " + ShellQuote(P("ex/card.png")) +
                      " -vf 'frei0r=filter_name=tessavane:filter_params=200' -pix_fmt rgba "
                      "-update 1 clamped_out.png");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(LinesStartingWith(r.err, "tessavane: "), 1) << r.err;
  EXPECT_NE(r.err.find("Displacement Amount: 200000 clamped to"), std::string::npos) << r.err;
  ASSERT_EQ(
      Fxhost("tessavane -i ex/card.png -o clamped_ref.png --set 'Displacement Amount=100000'").code,
      0);
  ExpectSameFrames("clamped_out", "clamped_ref", 1);
}

// An angle above one turn is most likely degrees meant as turns: said once,
// and rendered as given; a quarter turn says nothing.
TEST_F(Frei0rHosts, AngleAboveOneTurnIsTold) {
  for (const char* angle : {"90", "0.25"}) {
    const Result r =
        Sh("ffmpeg -v error -y -i testsrc.nut -vf "
           "'frei0r=filter_name=tessavane:filter_params=0.5|self|" +
           std::string(angle) + "' -pix_fmt rgba turns_out%d.png");
    ASSERT_EQ(r.code, 0) << r.err;
    if (std::string(angle) == "90") {
      EXPECT_EQ(LinesStartingWith(r.err, "tessavane: "), 1) << r.err;
      EXPECT_NE(r.err.find("'Angle': 90 is 90 turns (32400 degrees)"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// ffmpeg 5.1's frei0r filter hands a module rows padded to its frame
// alignment, without saying so, whenever the width is not a multiple of 16:
// every frei0r module reads such frames wrong. Padding the frame to a
// multiple of 16 first gives fxhost's render of the padded frame; melt (and
// GStreamer) hand over packed rows at every width. When a later ffmpeg
// fixes its side, the first expectation fails: docs/frei0r.md then changes.
TEST_F(Frei0rHosts, WidthsThatAreNotAMultipleOf16) {
  ASSERT_EQ(Sh("ffmpeg -v error -y -f lavfi -i testsrc=size=322x240:rate=10 -frames:v 1 "
               "-pix_fmt rgba -update 1 w322.png")
                .code,
            0);
  ASSERT_EQ(
      Sh("ffmpeg -v error -y -i w322.png -vf pad=336:240 -pix_fmt rgba -update 1 w336.png").code,
      0);
  const std::string filter = "frei0r=filter_name=tessavane:filter_params=0.2";
  for (const char* w : {"322", "336"}) {
    ASSERT_EQ(Fxhost(std::string("tessavane -i w") + w + ".png -o w" + w +
                     "_ref.png --set 'Displacement Amount=200'")
                  .code,
              0);
  }
  Result r = Sh("ffmpeg -v error -y -i w322.png -vf '" + filter +
                "' -pix_fmt rgba -update 1 w322_ffmpeg.png");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Read(P("w322_ffmpeg.png")) == Read(P("w322_ref.png")))
      << "ffmpeg now hands packed rows at width 322: update docs/frei0r.md";
  r = Sh("ffmpeg -v error -y -i w322.png -vf 'pad=336:240," + filter +
         "' -pix_fmt rgba -update 1 w336_ffmpeg.png");
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSameFrames("w336_ffmpeg", "w336_ref", 1);

  std::ofstream(gDir / "p322") << "description=test\nframe_rate_num=10\nframe_rate_den=1\n"
                                  "width=322\nheight=240\nprogressive=1\nsample_aspect_num=1\n"
                                  "sample_aspect_den=1\ndisplay_aspect_num=322\n"
                                  "display_aspect_den=240\ncolorspace=709\n";
  r =
      Sh("melt -profile p322 w322.png in=0 out=0 -attach frei0r.tessavane 0=0.2 "
         "-consumer avformat:w322_melt.png vcodec=png pix_fmt=rgba update=1");
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSameFrames("w322_melt", "w322_ref", 1);
  if (Sh("gst-inspect-1.0 frei0r-filter-tessavane").code == 0) {
    r =
        Sh("gst-launch-1.0 -q filesrc location=w322.png ! pngdec ! videoconvert ! "
           "video/x-raw,format=RGBA ! frei0r-filter-tessavane displacement-amount=0.2 ! pngenc ! "
           "filesink location=w322_gst.png");
    ASSERT_EQ(r.code, 0) << r.err;
    ExpectSameFrames("w322_gst", "w322_ref", 1);
  }
}

// GStreamer's frei0r elements, where they are installed: a filter with a
// map file and a mixer fed the map on its second pad.
TEST_F(Frei0rHosts, GstreamerFilterAndMixer) {
  if (Sh("gst-inspect-1.0 frei0r-filter-tessavane").code != 0) {
    GTEST_SKIP() << "GStreamer's frei0r elements are not installed";
  }
  const std::string card = "filesrc location=" + ShellQuote(P("ex/card.png")) +
                           " ! pngdec ! videoconvert ! video/x-raw,format=RGBA";
  const std::string blob = "filesrc location=" + ShellQuote(P("ex/blob.png")) +
                           " ! pngdec ! videoconvert ! video/x-raw,format=RGBA";
  Result r =
      Sh("gst-launch-1.0 -q " + card + " ! frei0r-filter-tessavane displacement-amount=0.2 " +
         "map-layer=" + ShellQuote(P("ex/blob.png")) + " ! pngenc ! filesink location=gst_out.png");
  ASSERT_EQ(r.code, 0) << r.err;
  r = Sh("gst-launch-1.0 -q " + card + " ! m.sink_0 " + blob + " ! m.sink_1 " +
         "frei0r-mixer-tessavane-map name=m displacement-amount=0.2 ! pngenc ! "
         "filesink location=gst_mix_out.png");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Fxhost("tessavane -i ex/card.png -o gst_ref.png --set 'Displacement Amount=200' "
                   "--set 'Map Layer=ex/blob.png'")
                .code,
            0);
  ExpectSameFrames("gst_out", "gst_ref", 1);
  ExpectSameFrames("gst_mix_out", "gst_ref", 1);
}

// An installed copy finds its installed effect modules with no variable set,
// and never the build tree's.
TEST_F(Frei0rHosts, InstalledModulesFindTheirEffects) {
  const std::string prefix = P("prefix");
  ASSERT_EQ(Sh(ShellQuote(FX_CMAKE) + " --install " + ShellQuote(FX_BINARY_DIR) + " --prefix " +
               ShellQuote(prefix))
                .code,
            0);
  ASSERT_TRUE(fs::exists(prefix + "/lib/frei0r-1/orrelin_map.so"));
  const Result r = Sh("FREI0R_PATH=" + ShellQuote(prefix + "/lib/frei0r-1") +
                      " ffmpeg -v error -y -i ex/card.png -vf frei0r=filter_name=tessavane "
                      "-pix_fmt rgba -update 1 installed_out.png");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(Fxhost("tessavane -i ex/card.png -o installed_ref.png").code, 0);
  ExpectSameFrames("installed_out", "installed_ref", 1);
}

}  // namespace
