// The file conversions: exact integer formulas and round trips through files.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/messages.h"
#include "media/image_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using media::File16ToWorld;
using media::File8ToWorld16;
using media::WorldToFile16;

namespace {

using fxtest::TempDir;

// A 16-bit world holding every channel value 0..32768 once per channel,
// with the channels offset so that they differ. Files are read and written
// in bands of 64 rows: 129 rows end on a band of one row.
render_host::World AllValues16() {
  // The depth is 16 bits with a top of 32768, not 65535, so a channel has 32769 levels.
  render_host::World world(257, 129, render_host::Depth::k16);  // 33153 pixels >= 32769
  int i = 0;
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x, ++i) {
      PF_Pixel16& p = world.At16(x, y);
      // The modulus is 32769 because both 0 and 32768 are levels. The last pixel is number 33152,
      // so red wraps once and ends at 383.
      p.red = static_cast<uint16_t>(i % 32769);
      p.green = static_cast<uint16_t>((i + 1000) % 32769);
      p.blue = static_cast<uint16_t>((i + 20000) % 32769);
      // 7 shares no factor with 32769 (3 * 3 * 11 * 331), so multiplying by it only reorders the
      // levels: the first 32769 pixels still give alpha each value once, out of step with the
      // colours.
      p.alpha = static_cast<uint16_t>((i * 7) % 32769);
    }
  }
  return world;
}

}  // namespace

// This holds because the file's 65536 levels are finer than the world's 32769: neighbouring world
// values land about two file steps apart, and rounding back finds the one it came from, as in 1 to
// 2 to 1.
TEST(Conversions, SixteenBitRoundTripKeepsEveryWorldValue) {
  for (uint32_t c15 = 0; c15 <= 32768; ++c15) {
    ASSERT_EQ(File16ToWorld(WorldToFile16(static_cast<uint16_t>(c15))), c15) << c15;
  }
}

// Adding about half the divisor before the integer division turns truncation into rounding to
// nearest. The cases pin both ends, where full scale must map to full scale, and values next to a
// rounding boundary.
TEST(Conversions, EndsAndMidpointsByHand) {
  EXPECT_EQ(File16ToWorld(0), 0);
  EXPECT_EQ(File16ToWorld(65535), 32768);
  EXPECT_EQ(File16ToWorld(1), 1);          // (32768 + 32767) / 65535 = 1
  EXPECT_EQ(File16ToWorld(2), 1);          // (65536 + 32767) / 65535 = 1
  EXPECT_EQ(File16ToWorld(32768), 16384);  // (2^30 + 32767) / 65535 = 16384.25
  EXPECT_EQ(WorldToFile16(32768), 65535);
  EXPECT_EQ(WorldToFile16(1), 2);          // (65535 + 16384) / 32768 = 2.49
  EXPECT_EQ(WorldToFile16(16384), 32768);  // (16384 * 65535 + 16384) / 32768 = 32768
  EXPECT_EQ(File8ToWorld16(0), 0);
  EXPECT_EQ(File8ToWorld16(255), 32768);
  EXPECT_EQ(File8ToWorld16(1), 129);      // (32768 + 127) / 255 = 129.0
  EXPECT_EQ(File8ToWorld16(128), 16448);  // (4194304 + 127) / 255 = 16448.7
  EXPECT_EQ(media::World16ToFile8(32768), 255);
  // The way back from 128 widened: 16448 * 255 / 32768 is 127.998, which must round to 128 and not
  // be cut to 127.
  EXPECT_EQ(media::World16ToFile8(16448), 128);
}

// NaN and the infinities need a rule of their own, since converting them to an integer is
// undefined in C++: NaN gives 0 and the infinities give the ends. Halfway values go up: 0.5 * 255
// = 127.5 gives 128. 1/255 gives 129 at 16 bits (128.502), the same as File8ToWorld16(1).
TEST(Conversions, FloatsClampAndRound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    int c8, c16;
  } cases[] = {{0.0f, 0, 0},      {1.0f, 255, 32768},  {-0.5f, 0, 0}, {2.0f, 255, 32768},
               {nan, 0, 0},       {inf, 255, 32768},   {-inf, 0, 0},  {0.5f, 128, 16384},
               {0.25f, 64, 8192}, {1.0f / 255, 1, 129}};
  for (const Case& c : cases) {
    EXPECT_EQ(media::FloatToWorld8(c.v), c.c8) << c.v;
    EXPECT_EQ(media::FloatToWorld16(c.v), c.c16) << c.v;
  }
}

// A world written to a 16-bit file and read back is unchanged.
TEST(ImageFiles, SixteenBitFilesRoundTripEveryValue) {
  TempDir dir;
  const render_host::World world = AllValues16();
  for (const char* name : {"all.png", "all.tif"}) {
    const std::string path = dir / name;
    media::WriteImage(world, path, path);
    // Checked apart from the pixels, so that a file written with too few bits is told from a wrong
    // conversion.
    EXPECT_TRUE(media::ReadImageHeader(path, "test").deep);
    const render_host::World back = media::ReadImage(path, render_host::Depth::k16, "test");
    // Pixel 0 has alpha 0 with green 1000 and blue 20000, so equality also needs colours stored
    // straight: multiplied by alpha they could not come back.
    EXPECT_TRUE(back == world) << name;
  }
}

// A 16-bit file the tool did not write: the world holds 32769 levels, so a
// copy of all 65536 values changes 32767 of them, each by one level of
// 65535 (its lowest bit), and keeps every value the tool itself writes.
TEST(ImageFiles, SixteenBitRampLosesAtMostTheLowestBit) {
  TempDir dir;
  const std::string path = dir / "ramp.png", copy = dir / "copy.png";
  std::vector<uint16_t> ramp;
  for (uint32_t v = 0; v < 65536; ++v) {
    // Red and blue climb while green falls, so swapped channels would show. Alpha stays at 65535,
    // so it cannot affect the colours.
    for (uint32_t c : {v, 65535 - v, v, 65535u}) ramp.push_back(static_cast<uint16_t>(c));
  }
  OIIO::ImageSpec layout(256, 256, 4, OIIO::TypeDesc::UINT16);
  layout.alpha_channel = 3;
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, layout)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, ramp.data()));
  ASSERT_TRUE(out->close());

  // Reading narrows each value to the world's levels and writing widens it again, so all the loss
  // measured below comes from this one line.
  media::WriteImage(media::ReadImage(path, render_host::Depth::k16, "test"), copy, copy);
  auto in = OIIO::ImageInput::open(copy);
  ASSERT_TRUE(in);
  std::vector<uint16_t> back(ramp.size());
  ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT16, back.data()));
  int changed = 0, onGridChanged = 0, largest = 0;
  // One step is one pixel of four channels. The counts use red alone, which takes each of the
  // 65536 values exactly once.
  for (size_t i = 0; i < ramp.size(); i += 4) {
    const int diff = std::abs(int{back[i]} - int{ramp[i]});
    largest = std::max(largest, diff);
    changed += diff != 0;
    // A value is on the grid when the conversion there and back returns it. File value 2 goes to 1
    // and back to 2, so it must not change; file value 1 also goes to 1, comes back as 2 and
    // counts only as changed.
    onGridChanged += diff != 0 && WorldToFile16(File16ToWorld(ramp[i])) == ramp[i];
    ASSERT_LE(std::abs(int{back[i + 1]} - int{ramp[i + 1]}), 1);
    ASSERT_EQ(back[i + 3], 65535);
  }
  // 65536 file values less the 32769 that a world value maps to.
  EXPECT_EQ(changed, 32767);
  EXPECT_EQ(largest, 1);
  EXPECT_EQ(onGridChanged, 0);
}

// Tiles do not come in rows: a tiled file is read whole, to the same world.
TEST(ImageFiles, TiledFilesReadLikeScanlineFiles) {
  TempDir dir;
  const render_host::World world = AllValues16();
  const std::string path = dir / "tiled.tif";
  OIIO::ImageSpec layout(world.width(), world.height(), 4, OIIO::TypeDesc::UINT16);
  // Neither 257 nor 129 is a multiple of 32 (8 * 32 + 1 and 4 * 32 + 1), so the last column and
  // row of tiles are only partly filled, and the reader must drop their padding.
  layout.tile_width = layout.tile_height = 32;
  layout.alpha_channel = 3;
  // Declares the colours as not multiplied by alpha. Without it they would be taken as
  // premultiplied and divided by alpha on reading, and the worlds would differ.
  layout.attribute("oiio:UnassociatedAlpha", 1);
  std::vector<uint16_t> data;
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) {
      const PF_Pixel16& p = world.At16(x, y);
      // The file's order is red, green, blue, alpha, whereas the pixel struct starts with alpha,
      // so the channels are named one by one and not copied as a block.
      for (uint16_t c : {p.red, p.green, p.blue, p.alpha}) data.push_back(WorldToFile16(c));
    }
  }
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, layout)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, data.data()));
  ASSERT_TRUE(out->close());
  EXPECT_TRUE(media::ReadImage(path, render_host::Depth::k16, "test") == world);
}

TEST(ImageFiles, EightBitFilesRoundTripAndWidenExactly) {
  TempDir dir;
  render_host::World world(256, 4, render_host::Depth::k8);
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 4; ++y) {
      PF_Pixel& p = world.At8(x, y);
      p.red = static_cast<uint8_t>(255 - x);
      p.green = static_cast<uint8_t>(x);
      // 3 is odd, so x * 3 modulo 256 still visits each byte value once.
      p.blue = static_cast<uint8_t>((x * 3) & 255);
      p.alpha = static_cast<uint8_t>(y * 60);
    }
  }
  const std::string path = dir / "eight.png";
  media::WriteImage(world, path, path);
  EXPECT_FALSE(media::ReadImageHeader(path, "test").deep);
  EXPECT_TRUE(media::ReadImage(path, render_host::Depth::k8, "test") == world);
  const render_host::World wide = media::ReadImage(path, render_host::Depth::k16, "test");
  for (int x = 0; x < 256; ++x) {
    // Row 3 has alpha 3 * 60 = 180, which widens to 23130. Green equals x there, so this row
    // checks the widening of all 256 byte values.
    const PF_Pixel16& p = wide.At16(x, 3);
    ASSERT_EQ(p.green, (x * 32768 + 127) / 255);
    ASSERT_EQ(p.alpha, (180 * 32768 + 127) / 255);
  }
}

// RGB files get full alpha; premultiplied OpenEXR comes in straight and goes
// out premultiplied again.
TEST(ImageFiles, AlphaLessAndPremultipliedFiles) {
  TempDir dir;
  const std::string rgb = dir / "rgb.png";
  {
    auto out = OIIO::ImageOutput::create(rgb);
    OIIO::ImageSpec layout(2, 1, 3, OIIO::TypeDesc::UINT8);
    const uint8_t data[] = {10, 20, 30, 200, 100, 0};
    ASSERT_TRUE(out->open(rgb, layout) && out->write_image(OIIO::TypeDesc::UINT8, data));
    // The file has to be complete on disk before ReadImage opens it.
    out->close();
  }
  const render_host::World w = media::ReadImage(rgb, render_host::Depth::k8, "test");
  EXPECT_EQ(w.At8(0, 0).alpha, 255);
  EXPECT_EQ(w.At8(0, 0).red, 10);
  EXPECT_EQ(w.At8(1, 0).green, 100);

  const std::string exr = dir / "pre.exr";
  {
    auto out = OIIO::ImageOutput::create(exr);
    OIIO::ImageSpec layout(2, 1, 4, OIIO::TypeDesc::HALF);
    layout.alpha_channel = 3;
    // (0.25, 0.5, 0, 0.5) premultiplied is straight (0.5, 1, 0) at alpha 0.5.
    const float data[] = {0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(out->open(exr, layout) && out->write_image(OIIO::TypeDesc::FLOAT, data));
    out->close();
  }
  const render_host::World e = media::ReadImage(exr, render_host::Depth::k8, "test");
  // 0.25 / 0.5 = 0.5, and 0.5 * 255 = 127.5 rounds to 128.
  EXPECT_EQ(e.At8(0, 0).red, 128);
  EXPECT_EQ(e.At8(0, 0).green, 255);
  EXPECT_EQ(e.At8(0, 0).alpha, 128);
  // With alpha 0 there is nothing to divide by, so only the alpha is checked.
  EXPECT_EQ(e.At8(1, 0).alpha, 0);

  const std::string back = dir / "back.exr";
  media::WriteImage(e, back, back);
  auto in = OIIO::ImageInput::open(back);
  ASSERT_TRUE(in);
  float px[8];
  ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, px));
  // About 0.252 and not the 0.25 first written, because the 8-bit world rounded both colour and
  // alpha up to 128. The tolerance leaves room for the precision of half floats.
  EXPECT_NEAR(px[0], (128 / 255.0) * (128 / 255.0), 1e-3);  // red * alpha
  EXPECT_NEAR(px[1], 128 / 255.0, 1e-3);
  EXPECT_NEAR(px[3], 128 / 255.0, 1e-3);
}

TEST(ImageFiles, JpegIsCompositedOverBlack) {
  TempDir dir;
  render_host::World world(8, 8, render_host::Depth::k8);
  world.Fill({255, 200, 200, 200});
  for (int y = 0; y < 8; ++y) {
    // If alpha were simply dropped, this half would come out white.
    for (int x = 0; x < 4; ++x) world.At8(x, y) = {0, 255, 255, 255};  // transparent white
  }
  const std::string path = dir / "out.jpg";
  media::WriteImage(world, path, path);
  const render_host::World back = media::ReadImage(path, render_host::Depth::k8, "test");
  EXPECT_EQ(back.At8(7, 7).alpha, 255);
  // JPEG is lossy, hence the tolerance. The corners compared lie farthest from the edge between
  // the two halves, where the error is largest.
  EXPECT_NEAR(back.At8(7, 7).red, 200, 3);
  EXPECT_LT(back.At8(0, 0).red, 20);  // comes out black
}

// The case of the extension does not matter, and different spellings lead to one format name. An
// unknown or absent extension gives an empty result, not a default format.
TEST(ImageFiles, OutputFormatsByExtension) {
  EXPECT_EQ(media::OutputFormatFor("a/b.PNG"), "png");
  EXPECT_EQ(media::OutputFormatFor("x.tif"), "tiff");
  EXPECT_EQ(media::OutputFormatFor("x.jpeg"), "jpeg");
  EXPECT_EQ(media::OutputFormatFor("x.exr"), "openexr");
  EXPECT_FALSE(media::OutputFormatFor("x.gif"));
  EXPECT_FALSE(media::OutputFormatFor("noextension"));
}
