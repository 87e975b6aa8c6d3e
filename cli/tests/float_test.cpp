// `fxhost render` on files of floats: the depth chosen from the input and by
// --depth, float kept into OpenEXR and TIFF and clamped (with a warning)
// into PNG, NaN and infinities reported by file, and layers at float depth.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "media/image_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using render_host::Depth;
using render_host::World;

class FloatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FXHOST_HAVE_TESSAVANE) GTEST_SKIP() << "Tessavane is not built";
  }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  // Tessavane at amount 0: a copy of its input, exact at every depth.
  fxtest::Result Copy(const std::string& in, const std::string& out,
                      const std::vector<std::string>& more = {}) const {
    std::vector<std::string> argv{
        FXHOST_EXE, "render", "tessavane", "-i", in, "-o", out, "--set", "Displacement Amount=0",
        "--quiet"};
    argv.insert(argv.end(), more.begin(), more.end());
    return fxtest::RunProgram(argv, {.dir = dir});
  }

  const fxtest::TempDir temp{"fxhost_float"};
  const std::filesystem::path dir = temp.path();
};

// Opaque values beyond 0..1 and below 0, on the grid of halves.
World Hdr() {
  World world(31, 17, Depth::kFloat);
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) {
      world.AtFloat(x, y) = PF_PixelFloat{1.0f, static_cast<float>(x) * 0.75f,
                                          static_cast<float>(y) * 0.125f - 0.5f, 0.25f};
    }
  }
  return world;
}

void Write(const World& world, const std::string& path, bool exrFloat) {
  media::EncodeOptions options;
  options.exrFloat = exrFloat;
  media::WriteImage(world, path, path, options);
}

TEST_F(FloatTest, FloatInputsRenderInFloatIntoFilesOfFloats) {
  const World hdr = Hdr();
  Write(hdr, P("half.exr"), false);
  Write(hdr, P("float.exr"), true);
  Write(hdr, P("float.tif"), false);
  struct Case {
    const char *in, *out;
    std::vector<std::string> more;
    int floatBits;  // of the output
  } cases[] = {
      {"half.exr", "o1.exr", {}, 16},  // halves stay halves
      {"float.exr", "o2.exr", {}, 32},
      {"half.exr", "o3.exr", {"--depth", "32"}, 32},  // --depth 32 writes floats
      {"half.exr", "o4.exr", {"--depth", "float"}, 32},
      {"float.tif", "o5.tif", {}, 32},
      {"float.exr", "o6.tif", {}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const fxtest::Result r = Copy(c.in, c.out, c.more);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // nothing clamped, nothing to say
    EXPECT_EQ(media::ReadImageHeader(P(c.out), "test").floatBits, c.floatBits);
    EXPECT_TRUE(media::ReadImage(P(c.out), Depth::kFloat, "test") == hdr);
  }
}

TEST_F(FloatTest, DepthSixteenAndIntegerOutputsClampAndSaySo) {
  Write(Hdr(), P("in.exr"), true);
  // All but the 2 x 9 pixels whose red is at most 1 and green at least 0.
  const int pixels = 31 * 17 - 18;
  const fxtest::Result sixteen = Copy("in.exr", "o16.exr", {"--depth", "16"});
  ASSERT_EQ(sixteen.code, 0) << sixteen.err;
  EXPECT_NE(sixteen.err.find("input 'in.exr': " + std::to_string(pixels) +
                             " pixels had values outside 0..1"),
            std::string::npos)
      << sixteen.err;
  EXPECT_EQ(media::ReadImageHeader(P("o16.exr"), "test").floatBits, 16);
  const World w16 = media::ReadImage(P("o16.exr"), Depth::kFloat, "test");
  EXPECT_EQ(w16.AtFloat(30, 16).red, 1.0f);  // 22.5 clamped
  EXPECT_EQ(w16.AtFloat(0, 0).green, 0.0f);  // -0.5 clamped

  const fxtest::Result png = Copy("in.exr", "o.png");
  ASSERT_EQ(png.code, 0) << png.err;
  EXPECT_NE(png.err.find("output 'o.png': " + std::to_string(pixels) +
                         " pixels of the float render had values outside 0..1, clamped to "
                         "0..1: PNG and JPEG hold no floats"),
            std::string::npos)
      << png.err;
  EXPECT_TRUE(media::ReadImageHeader(P("o.png"), "test").deep);
}

TEST_F(FloatTest, NonFiniteInputValuesAreReportedByFile) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f,
                          std::numeric_limits<float>::infinity(),  0.0f, 0.5f};
  auto out = OIIO::ImageOutput::create(P("nan.exr"));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(P("nan.exr"), OIIO::ImageSpec(2, 1, 3, OIIO::TypeDesc::HALF)));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values));
  ASSERT_TRUE(out->close());
  const fxtest::Result r = Copy("nan.exr", "o.exr");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "fxhost: warning: input 'nan.exr': 2 values were NaN or infinite: NaN read as 0, +inf "
            "as the largest "
            "half (65504), -inf as the lowest\n");
  const World got = media::ReadImage(P("o.exr"), Depth::kFloat, "test");
  EXPECT_EQ(got.AtFloat(0, 0).red, 0.0f);
  EXPECT_EQ(got.AtFloat(1, 0).red, 65504.0f);
}

// A layer read at the render's depth: an HDR ramp displaces by its values
// beyond 1, which the same ramp clamped cannot.
TEST_F(FloatTest, LayersAreReadAtFloatDepth) {
  World card(40, 8, Depth::kFloat);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 40; ++x) {
      card.AtFloat(x, y) = PF_PixelFloat{1.0f, static_cast<float>(x) / 8.0f, 0.5f, 0.0f};
    }
  }
  World hot(40, 8, Depth::kFloat), clamped(40, 8, Depth::kFloat);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 40; ++x) {
      const float v = static_cast<float>(x) * 0.25f;
      hot.AtFloat(x, y) = PF_PixelFloat{1.0f, v, v, v};
      const float c = std::min(v, 1.0f);
      clamped.AtFloat(x, y) = PF_PixelFloat{1.0f, c, c, c};
    }
  }
  Write(card, P("card.exr"), true);
  Write(hot, P("hot.exr"), true);
  Write(clamped, P("one.exr"), true);
  for (const char* map : {"hot.exr", "one.exr"}) {
    const std::string out = std::string("by_") + map;
    const fxtest::Result r = fxtest::RunProgram(
        {FXHOST_EXE, "render", "tessavane", "-i", "card.exr", "-o", out, "--set",
         std::string("Map Layer=") + map, "--set", "Displacement Amount=10", "--quiet"},
        {.dir = dir});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  EXPECT_FALSE(media::ReadImage(P("by_hot.exr"), Depth::kFloat, "test") ==
               media::ReadImage(P("by_one.exr"), Depth::kFloat, "test"));
}

// A movie layer of a float render: read at 16 bits and widened. A uniform
// map has no gradient, so the render copies its input exactly.
TEST_F(FloatTest, MovieLayersOfAFloatRender) {
  World grey(31, 17, Depth::k16);  // the input's size
  grey.Fill16(PF_Pixel16{32768, 12000, 12000, 12000});
  Write(grey, P("grey.png"), false);
  const fxtest::Result movie = Copy("grey.png", "grey.mkv");
  ASSERT_EQ(movie.code, 0) << movie.err;
  const World hdr = Hdr();
  Write(hdr, P("in.exr"), true);
  const fxtest::Result r = fxtest::RunProgram(
      {FXHOST_EXE, "render", "tessavane", "-i", "in.exr", "-o", "o.exr", "--set",
       "Map Layer=grey.mkv", "--set", "Displacement Amount=5000", "--frames", "1", "--quiet"},
      {.dir = dir});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(media::ReadImage(P("o.exr"), Depth::kFloat, "test") == hdr);
}

// Many stills in one run: each at its own file's depth.
TEST_F(FloatTest, StillsRenderEachAtItsOwnDepth) {
  for (const char* folder : {"in", "out", "png"}) std::filesystem::create_directories(dir / folder);
  const World hdr = Hdr();
  Write(hdr, P("in/f.exr"), true);
  World eight(4, 4, Depth::k8);
  eight.Fill(PF_Pixel{255, 10, 20, 30});
  Write(eight, P("in/e.png"), false);
  const fxtest::Result exr = Copy("in", "out/{name}.exr");
  ASSERT_EQ(exr.code, 0) << exr.err;
  EXPECT_TRUE(media::ReadImage(P("out/f.exr"), Depth::kFloat, "test") == hdr);
  EXPECT_EQ(media::ReadImageHeader(P("out/f.exr"), "test").floatBits, 32);
  EXPECT_EQ(media::ReadImage(P("out/e.exr"), Depth::k8, "test").At8(0, 0).red, 10);

  const fxtest::Result png = Copy("in", "png/{name}.png");
  ASSERT_EQ(png.code, 0) << png.err;
  EXPECT_NE(png.err.find("outputs: 509 pixels of the float render had values outside 0..1 in 1 "
                         "file, clamped to 0..1: PNG and JPEG hold no floats"),
            std::string::npos)
      << png.err;
}

// A plug-in that does not declare float gets 16 bits: said, not silent.
TEST_F(FloatTest, APluginWithoutFloatIsSaidToClamp) {
  Write(Hdr(), P("in.exr"), true);
  const fxtest::Result r = fxtest::RunProgram(
      {FXHOST_EXE, "render", FXHOST_TEST_MODULE, "-i", "in.exr", "-o", "o.exr", "--quiet"},
      {.dir = dir});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "fxhost: warning: fxtest_module renders no float worlds: the float input was "
            "rendered at 16 bits, its values clamped to 0..1\n");
  EXPECT_EQ(media::ReadImage(P("o.exr"), Depth::kFloat, "test").AtFloat(30, 0).red, 1.0f);
}

TEST_F(FloatTest, FloatIsRefusedIntoMovies) {
  Write(Hdr(), P("in.exr"), true);
  const fxtest::Result r = Copy("in.exr", "o.mp4", {"--depth", "32"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("is encoded from 8 or 16 bits"), std::string::npos) << r.err;
}

}  // namespace
