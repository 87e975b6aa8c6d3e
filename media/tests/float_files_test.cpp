// Files of floats in and out of float worlds: exact round trips, the rule for
// NaN and infinities, integer files widened, and float worlds clamped into
// formats without floats.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "media/image_file.h"
#include "tests/support/temp_dir.h"

namespace {

using render_host::Depth;
using render_host::World;

// 129 rows: the files' bands of 64 and 512 rows end on a short one. Values
// beyond 0..1 and below 0, fractions no half holds exactly when `anyFloat`,
// and alphas that are powers of two (premultiplying by them is exact) or,
// with `anyAlpha`, anything.
World Hdr(bool anyFloat, bool anyAlpha) {
  World world(23, 129, Depth::kFloat);
  int i = 0;
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x, ++i) {
      const float fine = anyFloat ? 1.0f / 3.0f + static_cast<float>(i) * 1e-7f : 0.375f;
      const float alphas[] = {1.0f, 0.5f, 0.25f, anyAlpha ? 0.3f : 0.125f};
      const float step = anyFloat ? 37.5f : 4.5f;  // up to 432: halves hold quarters there
      world.AtFloat(x, y) = PF_PixelFloat{alphas[i % 4], static_cast<float>(i % 97) * step,
                                          -0.25f * static_cast<float>(i % 5), fine};
    }
  }
  return world;
}

struct RoundTrip {
  const char* name;
  bool exrFloat, anyFloat, anyAlpha;
  int floatBits;  // of the file written
};

TEST(FloatFiles, WorldsRoundTripExactlyThroughFilesOfFloats) {
  const fxtest::TempDir dir("fx_float_files");
  const RoundTrip cases[] = {
      {"half.exr", false, false, false, 16},
      {"float.exr", true, true, false, 32},
      {"float.tif", false, true, true, 32},  // straight alpha: any alpha
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    const World world = Hdr(c.anyFloat, c.anyAlpha);
    media::EncodeOptions options;
    options.exrFloat = c.exrFloat;
    media::WriteImage(world, path, path, options);
    EXPECT_EQ(media::ReadImageHeader(path, "test").floatBits, c.floatBits);
    EXPECT_EQ(media::NaturalDepth(media::ReadImageHeader(path, "test")), Depth::kFloat);
    EXPECT_TRUE(media::ReadImage(path, Depth::kFloat, "test") == world);
  }
}

TEST(FloatFiles, HalvesBeyondTheirRangeAreTheLargestHalfNotInfinity) {
  const fxtest::TempDir dir("fx_float_files");
  const std::string path = (dir.path() / "big.exr").string();
  World world(2, 1, Depth::kFloat);
  world.AtFloat(0, 0) = PF_PixelFloat{1.0f, 1e6f, -1e6f, 65504.0f};
  world.AtFloat(1, 0) = PF_PixelFloat{1.0f, 0.0f, 0.0f, 0.0f};
  media::WriteImage(world, path, path);
  const World back = media::ReadImage(path, Depth::kFloat, "test");
  EXPECT_EQ(back.AtFloat(0, 0).red, 65504.0f);
  EXPECT_EQ(back.AtFloat(0, 0).green, -65504.0f);
  EXPECT_EQ(back.AtFloat(0, 0).blue, 65504.0f);
}

// An RGB file of `type` with the values given, written by OpenImageIO (our
// own writer never writes NaN or infinities).
void WriteRgb(const std::string& path, const OIIO::TypeDesc& type,
              const std::vector<float>& values) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  OIIO::ImageSpec layout(static_cast<int>(values.size() / 3), 1, 3, type);
  ASSERT_TRUE(out->open(path, layout));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
  ASSERT_TRUE(out->close());
}

TEST(FloatFiles, NanAndInfinitiesAreReplacedAndCountedOncePerFile) {
  const fxtest::TempDir dir("fx_float_files");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values{nan, inf, -inf, 2.0f, nan, 0.5f};
  struct Case {
    const char* name;
    OIIO::TypeDesc type;
    float largest;
    const char* said;
  } cases[] = {{"nan_half.exr", OIIO::TypeDesc::HALF, 65504.0f, "largest half (65504)"},
               {"nan_float.exr", OIIO::TypeDesc::FLOAT, FLT_MAX, "largest float (3.4e38)"},
               {"nan_float.tif", OIIO::TypeDesc::FLOAT, FLT_MAX, "largest float (3.4e38)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    WriteRgb(path, c.type, values);

    testing::internal::CaptureStderr();
    const World f = media::ReadImage(path, Depth::kFloat, "input");
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.AtFloat(0, 0).red, 0.0f);
    EXPECT_EQ(f.AtFloat(0, 0).green, c.largest);
    EXPECT_EQ(f.AtFloat(0, 0).blue, -c.largest);
    EXPECT_EQ(f.AtFloat(1, 0).red, 2.0f);
    EXPECT_EQ(f.AtFloat(1, 0).green, 0.0f);
    EXPECT_EQ(f.AtFloat(1, 0).blue, 0.5f);
    EXPECT_EQ(warned, "fxhost: warning: input '" + path +
                          "': 4 values were NaN or infinite: NaN read as 0, +inf as the " + c.said +
                          ", -inf as the lowest\n");

    // The same rule before the clamp of a 16-bit world, which counts +inf
    // (now the largest value) and 2 as clamped but not NaN.
    int64_t clamped = 0;
    testing::internal::CaptureStderr();
    const World w16 = media::ReadImage(path, Depth::k16, "input", &clamped);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("4 values were NaN or infinite"),
              std::string::npos);
    EXPECT_EQ(w16.At16(0, 0).red, 0);
    EXPECT_EQ(w16.At16(0, 0).green, 32768);
    EXPECT_EQ(w16.At16(0, 0).blue, 0);
    EXPECT_EQ(clamped, 2);
  }
}

TEST(FloatFiles, IntegerFilesWidenToOneAtTheirTop) {
  const fxtest::TempDir dir("fx_float_files");
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    const std::string path =
        (dir.path() / (depth == Depth::k8 ? "ramp8.png" : "ramp16.png")).string();
    const int top = depth == Depth::k8 ? 255 : 32768;
    World world(3, 1, depth);
    for (int x = 0; x < 3; ++x) {
      const int v = top * x / 2;
      if (depth == Depth::k8) {
        world.At8(x, 0) = PF_Pixel{255, static_cast<uint8_t>(v), 0, 0};
      } else {
        world.At16(x, 0) = PF_Pixel16{32768, static_cast<uint16_t>(v), 0, 0};
      }
    }
    media::WriteImage(world, path, path);
    const World f = media::ReadImage(path, Depth::kFloat, "test");
    EXPECT_EQ(f.AtFloat(0, 0).red, 0.0f);
    EXPECT_EQ(f.AtFloat(2, 0).red, 1.0f);
    EXPECT_EQ(f.AtFloat(2, 0).alpha, 1.0f);
    EXPECT_NEAR(f.AtFloat(1, 0).red, 0.5f, 0.5f / top);
  }
}

TEST(FloatFiles, FloatWorldsIntoPngAndJpegAreClampedAndCounted) {
  const fxtest::TempDir dir("fx_float_files");
  World world(4, 1, Depth::kFloat);
  world.AtFloat(0, 0) = PF_PixelFloat{1.0f, 0.5f, 0.25f, 0.0f};  // inside
  world.AtFloat(1, 0) = PF_PixelFloat{1.0f, 4.0f, 0.0f, 0.0f};
  world.AtFloat(2, 0) = PF_PixelFloat{1.0f, 0.0f, -1.0f, 0.0f};
  world.AtFloat(3, 0) = PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f};  // inside, at the top
  for (const char* name : {"out.png", "out.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path() / name).string();
    int64_t clamped = 0;
    media::WriteImage(world, path, path, {}, &clamped);
    EXPECT_EQ(clamped, 2);
    const World back = media::ReadImage(path, Depth::k16, "test");
    if (std::string(name) == "out.png") {
      EXPECT_EQ(back.At16(0, 0).red, 16384);
      EXPECT_EQ(back.At16(1, 0).red, 32768);
      EXPECT_EQ(back.At16(2, 0).green, 0);
    }
  }
  // A float world into OpenEXR or TIFF is never clamped.
  for (const char* name : {"out.exr", "out.tif"}) {
    const std::string path = (dir.path() / name).string();
    int64_t clamped = 0;
    media::WriteImage(world, path, path, {}, &clamped);
    EXPECT_EQ(clamped, 0) << name;
  }
}

}  // namespace
