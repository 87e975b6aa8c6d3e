// The GEGL module inside the programs that load it: the `gegl` tool with the
// operations chained on its command line and in an XML graph, compared with
// `fxhost render` of the same settings pixel for pixel; its failures, which
// must leave the input copied and the program running; and an installed
// copy found where GEGL looks, with no variable set.
#include <gtest/gtest.h>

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

// Lines of `text` that hold `part`.
int LinesWith(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

// One folder for the whole suite: the example pictures, 16-bit copies of
// two, and maps smaller and larger than the pictures, made by gegl itself.
// gegl finds our operations on GEGL_PATH, beside its own; the effect
// modules are found without any variable.
class GeglTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gTemp.emplace("fx_gegl");
    gDir = gTemp->path();
    ASSERT_EQ(Sh(ShellQuote(FX_MAKE_EXAMPLES) + " ex").code, 0);
    for (const char* name : {"card", "blob"}) {
      ASSERT_EQ(Gegl(std::string("ex/") + name + ".png -o " + name +
                     "16.png -- gegl:convert-format format=\"R'G'B' u16\"")
                    .code,
                0);
    }
    ASSERT_EQ(Gegl("ex/waves.png -o small_map.png -- gegl:crop width=200 height=120").code, 0);
    ASSERT_EQ(Gegl("ex/blob.png -o large_map.png -- gegl:scale-ratio x=1.5 y=1.25").code, 0);
  }
  static void TearDownTestSuite() { gTemp.reset(); }

  static std::string P(const std::string& name) { return (gDir / name).string(); }

  // The environment every run gets, over `env`: our folder before GEGL's
  // own, and a user folder of the suite's, so that nothing installed for
  // the user comes in between.
  static fxtest::RunOptions Options(std::vector<std::string> env = {}) {
    for (const std::string& d : {"GEGL_PATH=" + std::string(FX_GEGL_DIR) + ":" + FX_GEGL_SYSTEM_DIR,
                                 "XDG_DATA_HOME=" + P("data")}) {
      const std::string name = d.substr(0, d.find('=') + 1);
      bool given = false;
      for (const std::string& e : env) given = given || e.rfind(name, 0) == 0;
      if (!given) env.push_back(d);
    }
    return {.dir = gDir,
            .env = env,
            .unsetEnv = {"FXHOST_PLUGIN_PATH"},
            .out = fxtest::Stream::kDiscard,
            .timeoutSeconds = 120};
  }

  static Result Sh(const std::string& command, std::vector<std::string> env = {}) {
    return fxtest::RunShell(command, Options(std::move(env)));
  }
  static Result Gegl(const std::string& args, std::vector<std::string> env = {}) {
    return Sh("gegl " + args, std::move(env));
  }
  static Result Fxhost(const std::string& args) {
    return Sh(ShellQuote(FX_FXHOST) + " render -q " + args);
  }

  static render_host::World Read(const std::string& name, render_host::Depth depth) {
    return media::ReadImage(P(name), depth, "picture");
  }

  // Warnings of our operations (their log domain is "fxhost"), leaving out
  // GEGL's own about its caches.
  static int OurLines(const std::string& err) { return LinesWith(err, "fxhost-WARNING"); }

  static inline std::optional<fxtest::TempDir> gTemp;
  static inline fs::path gDir;
};

// A chain on gegl's command line and the fxhost render it must equal.
struct ChainCase {
  const char* name;
  const char* input;  // in the suite's folder; "16" in its name: compared at 16 bits
  const char* chain;  // after `--`
  const char* fxhostArgs;
  const char* env = "";  // for gegl
};

class GeglChains : public GeglTool, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(GeglChains, MatchFxhostPixelForPixel) {
  const ChainCase& c = GetParam();
  const std::string out = std::string(c.name) + "_out.png";
  const std::string ref = std::string(c.name) + "_ref.png";
  std::vector<std::string> env;
  if (*c.env != '\0') env.push_back(c.env);
  const Result g = Gegl(ShellQuote(c.input) + " -o " + out + " -- " + c.chain, env);
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_EQ(OurLines(g.err), 0) << g.err;
  const Result f = Fxhost("-i " + ShellQuote(c.input) + " -o " + ref + " " + c.fxhostArgs);
  ASSERT_EQ(f.code, 0) << f.err;
  const auto depth = std::string(c.input).find("16") != std::string::npos ? render_host::Depth::k16
                                                                          : render_host::Depth::k8;
  EXPECT_TRUE(Read(out, depth) == Read(ref, depth)) << out << " differs from " << ref;
}

// The popups' values are spread over the cases so that every value of each
// shows once at least.
const ChainCase kChainCases[] = {
    {"tessavane_defaults", "ex/card.png", "fxhost:tessavane", "tessavane"},
    {"tessavane_defaults_16", "card16.png", "fxhost:tessavane", "tessavane"},
    {"orrelin_defaults", "ex/card.png", "fxhost:orrelin", "orrelin"},
    {"tessavane_every_type", "ex/card.png",
     "fxhost:tessavane displacement-amount=200 angle=90 offset-x=160 offset-y=270 "
     "map-behaviour=tile antialiasing=true smooth-map-layer=9x9 aux=[ gegl:load path=ex/blob.png ]",
     "tessavane --set 'Displacement Amount=200' --set 'Map Layer=ex/blob.png' --set Angle=90 "
     "--set Offset=160,270 --set 'Map Behaviour=Tile' --set Antialiasing=on "
     "--set 'Smooth Map Layer=9x9'"},
    {"tessavane_popups_1_16", "card16.png",
     "fxhost:tessavane displacement-amount=120 map-behaviour=stretch smooth-map-layer=none "
     "aux=[ gegl:load path=blob16.png ]",
     "tessavane --set 'Displacement Amount=120' --set 'Map Layer=blob16.png' "
     "--set 'Map Behaviour=Stretch' --set 'Smooth Map Layer=None'"},
    {"tessavane_popups_2", "ex/card.png",
     "fxhost:tessavane displacement-amount=-75.5 map-behaviour=center smooth-map-layer=5x5 "
     "angle=-30",
     "tessavane --set 'Displacement Amount=-75.5' --set 'Map Behaviour=Center' "
     "--set 'Smooth Map Layer=5x5' --set Angle=-30"},
    {"tessavane_popups_3", "ex/card.png",
     "fxhost:tessavane displacement-amount=300 smooth-map-layer=7x7 offset-x=100",
     "tessavane --set 'Displacement Amount=300' --set 'Smooth Map Layer=7x7' "
     "--set Offset=100,180"},
    {"tessavane_map_smaller", "ex/card.png",
     "fxhost:tessavane displacement-amount=150 map-behaviour=tile "
     "aux=[ gegl:load path=small_map.png ]",
     "tessavane --set 'Displacement Amount=150' --set 'Map Behaviour=Tile' "
     "--set 'Map Layer=small_map.png'"},
    {"tessavane_map_larger_16", "card16.png",
     "fxhost:tessavane displacement-amount=150 map-behaviour=center "
     "aux=[ gegl:load path=large_map.png ]",
     "tessavane --set 'Displacement Amount=150' --set 'Map Behaviour=Center' "
     "--set 'Map Layer=large_map.png'"},
    {"orrelin_curves", "ex/card.png",
     "fxhost:orrelin path='M 80 250 C 180 40 300 40 340 180 S 470 330 580 110' "
     "displacement-amount=50 layer-tiling=tile path-behaviour=normalized "
     "aux=[ gegl:load path=ex/ramp.png ]",
     "orrelin --mask 'M 80 250 C 180 40 300 40 340 180 S 470 330 580 110' --set Path=1 "
     "--set 'Displacement Amount=50' --set 'Layer Tiling=Tile' --set 'Path Behaviour=Normalized' "
     "--set 'Map Layer=ex/ramp.png'"},
    {"orrelin_popups_16", "card16.png",
     "fxhost:orrelin path='M 40 300 L 200 80 L 420 280 L 600 60' displacement-amount=30 "
     "map-time-scale=20 map-behaviour=tile layer-tiling=mirrored-tile path-behaviour=loop",
     "orrelin --mask 'M 40 300 L 200 80 L 420 280 L 600 60' --set Path=1 "
     "--set 'Displacement Amount=30' --set 'Map Time Scale=20' --set 'Map Behaviour=Tile' "
     "--set 'Layer Tiling=Mirrored Tile' --set 'Path Behaviour=Loop'"},
    {"orrelin_popups_2", "ex/card.png",
     "fxhost:orrelin path='m 20 200 q 150 -180 300 0 t 300 0' displacement-amount=40 "
     "map-behaviour=center layer-tiling=none path-behaviour=ping-pong "
     "aux=[ gegl:load path=large_map.png ]",
     "orrelin --mask 'm 20 200 q 150 -180 300 0 t 300 0' --set Path=1 "
     "--set 'Displacement Amount=40' --set 'Map Behaviour=Center' --set 'Layer Tiling=None' "
     "--set 'Path Behaviour=Ping pong' --set 'Map Layer=large_map.png'"},
    {"orrelin_popups_3", "ex/card.png",
     "fxhost:orrelin path='M 40 300 L 600 60' map-behaviour=stretch path-behaviour=continue-path "
     "aux=[ gegl:load path=small_map.png ]",
     "orrelin --mask 'M 40 300 L 600 60' --set Path=1 --set 'Map Behaviour=Stretch' "
     "--set 'Path Behaviour=Continue path' --set 'Map Layer=small_map.png'"},
    // GEGL's threads: the effect renders on as many.
    {"tessavane_four_threads", "ex/card.png", "fxhost:tessavane displacement-amount=600 angle=45",
     "tessavane --set 'Displacement Amount=600' --set Angle=45", "GEGL_THREADS=4"},
};

INSTANTIATE_TEST_SUITE_P(Gegl, GeglChains, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A crop after the operation asks it for a small region only: that region
// of the whole render, on four threads.
TEST_F(GeglTool, SmallRegionIsThatPartOfTheWholeRender) {
  const Result g = Gegl(
      "ex/card.png -o part_out.png -- fxhost:tessavane displacement-amount=400 "
      "aux=[ gegl:load path=ex/waves.png ] gegl:crop x=301 y=157 width=37 height=23",
      {"GEGL_THREADS=4"});
  ASSERT_EQ(g.code, 0) << g.err;
  ASSERT_EQ(Fxhost("tessavane -i ex/card.png -o part_ref.png --set 'Displacement Amount=400' "
                   "--set 'Map Layer=ex/waves.png'")
                .code,
            0);
  const render_host::World part = Read("part_out.png", render_host::Depth::k8);
  const render_host::World whole = Read("part_ref.png", render_host::Depth::k8);
  ASSERT_EQ(part.width(), 37);
  ASSERT_EQ(part.height(), 23);
  int differing = 0;
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      const PF_Pixel a = part.At8(x, y), b = whole.At8(301 + x, 157 + y);
      differing += a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue;
    }
  }
  EXPECT_EQ(differing, 0);
}

// The same graph as an XML file, with the map on the aux pad.
TEST_F(GeglTool, XmlGraphMatchesFxhost) {
  std::ofstream(gDir / "graph.xml")
      << "<?xml version='1.0' encoding='UTF-8'?>\n<gegl>\n"
         "  <node operation='fxhost:orrelin'>\n    <params>\n"
         "      <param name='path'>M 40 300 C 200 80 420 280 600 60</param>\n"
         "      <param name='displacement-amount'>35</param>\n"
         "      <param name='layer-tiling'>mirrored-tile</param>\n    </params>\n"
         "    <node operation='gegl:load'><params><param name='path'>ex/waves.png</param>"
         "</params></node>\n  </node>\n"
         "  <node operation='gegl:load'><params><param name='path'>ex/card.png</param>"
         "</params></node>\n</gegl>\n";
  const Result g = Gegl("graph.xml -o xml_out.png");
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_EQ(OurLines(g.err), 0) << g.err;
  ASSERT_EQ(Fxhost("orrelin -i ex/card.png -o xml_ref.png --mask 'M 40 300 C 200 80 420 280 600 "
                   "60' --set Path=1 --set 'Displacement Amount=35' "
                   "--set 'Layer Tiling=Mirrored Tile' --set 'Map Layer=ex/waves.png'")
                .code,
            0);
  EXPECT_TRUE(Read("xml_out.png", render_host::Depth::k8) ==
              Read("xml_ref.png", render_host::Depth::k8));
}

// Failures inside gegl: it goes on, the output is the input, and the cause
// is told in one line.
TEST_F(GeglTool, PathThatDoesNotParseCopiesTheInputAndSaysWhy) {
  const Result g =
      Gegl("ex/card.png -o bad_path_out.png -- fxhost:orrelin path='M 10 10 L 20 nonsense'");
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_TRUE(Read("bad_path_out.png", render_host::Depth::k8) ==
              Read("ex/card.png", render_host::Depth::k8));
  EXPECT_EQ(OurLines(g.err), 1) << g.err;
  EXPECT_EQ(LinesWith(g.err, "fxhost:orrelin: property 'path': position "), 1) << g.err;
}

// A render the effect fails: the input is copied and the plug-in's error told.
TEST_F(GeglTool, FailingRenderCopiesTheInputAndSaysWhy) {
  const Result g =
      Sh("gegl ex/card.png -o failed_out.png -- fxtest:fx_fails_on_row",
         {"GEGL_PATH=" + std::string(FX_GEGL_TEST_OPERATIONS_DIR) + ":" + FX_GEGL_SYSTEM_DIR,
          "FXHOST_PLUGIN_PATH=" + std::string(FX_TEST_MODULE_DIR)});
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_TRUE(Read("failed_out.png", render_host::Depth::k8) ==
              Read("ex/card.png", render_host::Depth::k8));
  EXPECT_EQ(OurLines(g.err), 1) << g.err;
  EXPECT_EQ(LinesWith(g.err, "fxtest:fx_fails_on_row: fx_fails_on_row: rendering frame 0 failed"),
            1)
      << g.err;
}

// A module installed without its effect modules still gives its operations;
// they copy the input and say what was looked for.
TEST_F(GeglTool, MissingEffectModuleCopiesTheInputAndSaysWhereItLooked) {
  const fs::path prefix = gDir / "lonely";
  const fs::path operations = prefix / FX_GEGL_INSTALL_DIR;
  fs::create_directories(operations);
  fs::create_directories(prefix / "lib" / "fxhost" / "plugins");  // installed, but empty
  fs::copy_file(std::string(FX_GEGL_DIR) + "/fxhost-gegl.so", operations / "fxhost-gegl.so",
                fs::copy_options::overwrite_existing);
  const Result g = Sh("gegl ex/card.png -o lonely_out.png -- fxhost:tessavane",
                      {"GEGL_PATH=" + operations.string() + ":" + FX_GEGL_SYSTEM_DIR});
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_TRUE(Read("lonely_out.png", render_host::Depth::k8) ==
              Read("ex/card.png", render_host::Depth::k8));
  EXPECT_EQ(OurLines(g.err), 1) << g.err;
  EXPECT_EQ(LinesWith(g.err, "Tessavane.so was not found"), 1) << g.err;
}

// An installed copy, in the plug-ins folder of GEGL's user data folder (as
// a user links an installed folder there), is found with GEGL_PATH unset
// and finds its installed effect modules.
TEST_F(GeglTool, InstalledCopyIsFoundWhereGeglLooks) {
  const std::string prefix = P("prefix");
  ASSERT_EQ(Sh(ShellQuote(FX_CMAKE) + " --install " + ShellQuote(FX_BINARY_DIR) + " --prefix " +
               ShellQuote(prefix))
                .code,
            0);
  const fs::path installed = fs::path(prefix) / FX_GEGL_INSTALL_DIR;
  ASSERT_TRUE(fs::exists(installed / "fxhost-gegl.so"));
  const fs::path user = gDir / "user";
  fs::create_directories(user / "gegl-0.4");
  fs::create_directory_symlink(installed, user / "gegl-0.4" / "plug-ins");
  const Result g = fxtest::RunShell(
      "gegl ex/card.png -o installed_out.png -- fxhost:tessavane displacement-amount=250",
      {.dir = gDir,
       .env = {"XDG_DATA_HOME=" + user.string()},
       .unsetEnv = {"GEGL_PATH", "FXHOST_PLUGIN_PATH"},
       .out = fxtest::Stream::kDiscard,
       .timeoutSeconds = 120});
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_EQ(OurLines(g.err), 0) << g.err;
  ASSERT_EQ(
      Fxhost("tessavane -i ex/card.png -o installed_ref.png --set 'Displacement Amount=250'").code,
      0);
  EXPECT_TRUE(Read("installed_out.png", render_host::Depth::k8) ==
              Read("installed_ref.png", render_host::Depth::k8));
}

}  // namespace
