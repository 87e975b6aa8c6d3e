// The PNG codec against OpenImageIO's: every kind of PNG file, written here
// by libpng, decodes to the same header and samples through both, and the
// broken ones fail at the same step; files the PNG codec writes read back
// through both as the world written.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "media/image_codec.h"
#include "media/image_file.h"
#include "media/media_modules.h"
#include "tests/support/temp_dir.h"

namespace {

const media::ImageCodec& CodecIn(const std::string& module) {
  return media::MediaModule<media::ImageCodec>(module, media::kImageCodecEntryName,
                                               media::kImageCodecInterface, "test", "test");
}

// One kind of PNG file.
struct Kind {
  const char* name;
  int width, height;
  int colour;  // PNG_COLOR_TYPE_*
  int depth;   // bits per sample (or palette index)
  bool interlaced = false;
  bool transparency = false;     // a tRNS chunk
  bool gammaAndProfile = false;  // gAMA and iCCP chunks
  // Bytes kept of the whole file (0: all): a truncated file, which fails
  // at `failsAt` ("open": the header, "rows": the pixels).
  size_t keep = 0;
  const char* failsAt = "";
};

void IgnoreWarning(png_structp, png_const_charp) {}

// Writes `kind` to `path` with libpng, samples from a formula that covers
// each depth's range.
void WriteKind(const Kind& kind, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, kind.width, kind.height, kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  const int levels = 1 << kind.depth;
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(levels);
    for (int i = 0; i < levels; ++i) {
      palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                    static_cast<png_byte>(i * i)};
    }
    png_set_PLTE(png, info, palette.data(), levels);
  }
  if (kind.transparency) {
    if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
      std::vector<png_byte> alpha(levels / 2);
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<png_byte>(i * 53);
      png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    } else {
      png_color_16 key{};
      key.gray = key.red = static_cast<png_uint_16>(1);
      key.green = key.blue = static_cast<png_uint_16>(2);
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (kind.gammaAndProfile) {
    png_set_gAMA(png, info, 1.0 / 1.8);
    // A display profile with a header only (no tags), as libpng checks it.
    std::vector<png_byte> profile(132, 0);
    profile[3] = 132;                   // its length, big-endian
    profile[8] = 2, profile[9] = 0x10;  // version 2.1
    std::memcpy(&profile[12], "mntrRGB XYZ ", 12);
    std::memcpy(&profile[36], "acsp", 4);
    const png_byte d50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    std::memcpy(&profile[68], d50, sizeof d50);
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                 static_cast<png_uint_32>(profile.size()));
  }
  png_write_info(png, info);
  const int channels = kind.colour == PNG_COLOR_TYPE_GRAY         ? 1
                       : kind.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : kind.colour == PNG_COLOR_TYPE_RGB        ? 3
                       : kind.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                  : 1;
  // Packed rows as PNG stores them (big-endian, sub-byte samples packed).
  const size_t rowBytes = (static_cast<size_t>(kind.width) * channels * kind.depth + 7) / 8;
  std::vector<png_byte> rows(rowBytes * kind.height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<png_byte>((i * 131 + i / 7) & 255);
  std::vector<png_bytep> pointers(kind.height);
  for (int y = 0; y < kind.height; ++y) pointers[y] = &rows[rowBytes * y];
  if (kind.colour == PNG_COLOR_TYPE_PALETTE && kind.depth == 8) {
    for (png_byte& b : rows) b = static_cast<png_byte>(b % levels);
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  if (kind.keep != 0) {
    ASSERT_GT(std::filesystem::file_size(path), kind.keep);
    std::filesystem::resize_file(path, kind.keep);
  }
}

// What a codec made of a file: where it failed ("open", "rows") or its
// header and samples.
struct Decoded {
  std::string failedAt;
  int width = 0, height = 0, channels = 0, alpha = -1;
  media::SampleType type = media::SampleType::kUint8;
  bool premultiplied = false;
  std::vector<uint8_t> samples;
};

Decoded Decode(const media::ImageCodec& codec, const std::string& path,
               media::SampleType as = media::SampleType::kUint8) {
  Decoded d;
  std::string error;
  auto in = codec.Open(path, error);
  if (!in) {
    d.failedAt = "open";
    return d;
  }
  const media::CodecHeader& h = in->header();
  d.width = h.width, d.height = h.height, d.channels = h.channels, d.type = h.type;
  d.alpha = h.alphaChannel >= 0 ? h.alphaChannel
                                : (h.channels == 2 || h.channels == 4 ? h.channels - 1 : -1);
  d.premultiplied = d.alpha >= 0 && h.premultiplied;
  if (as != media::SampleType::kFloat) as = h.type;
  const size_t size = as == media::SampleType::kFloat    ? 4
                      : as == media::SampleType::kUint16 ? 2
                                                         : 1;
  const size_t rowBytes = static_cast<size_t>(h.width) * h.channels * size;
  d.samples.resize(rowBytes * h.height);
  // In bands of 5 rows (or whole), as image_file.cpp reads in bands.
  const int band = h.wholeImage ? h.height : 5;
  for (int y0 = 0; y0 < h.height; y0 += band) {
    const int y1 = std::min(h.height, y0 + band);
    if (!in->ReadRows(y0, y1, as, &d.samples[rowBytes * y0])) {
      d.failedAt = "rows";
      d.samples.clear();
      return d;
    }
  }
  if (!in->Finish()) {
    d.failedAt = "rows";
    d.samples.clear();
  }
  return d;
}

void ExpectSame(const Decoded& png, const Decoded& oiio) {
  EXPECT_EQ(png.failedAt, oiio.failedAt);
  EXPECT_EQ(png.width, oiio.width);
  EXPECT_EQ(png.height, oiio.height);
  EXPECT_EQ(png.channels, oiio.channels);
  EXPECT_EQ(png.alpha, oiio.alpha);
  EXPECT_EQ(png.type, oiio.type);
  EXPECT_EQ(png.premultiplied, oiio.premultiplied);
  ASSERT_EQ(png.samples.size(), oiio.samples.size());
  const auto differ = std::mismatch(png.samples.begin(), png.samples.end(), oiio.samples.begin());
  EXPECT_TRUE(differ.first == png.samples.end())
      << "the samples differ from byte " << differ.first - png.samples.begin() << ": "
      << int{*differ.first} << " against " << int{*differ.second};
}

class PngKinds : public testing::TestWithParam<Kind> {};

TEST_P(PngKinds, DecodeAsOpenImageIODoes) {
  const Kind& kind = GetParam();
  fxtest::TempDir dir("png_codec");
  const std::string path = dir / "kind.png";
  WriteKind(kind, path);
  const Decoded png = Decode(CodecIn("fxhost_png.so"), path);
  ExpectSame(png, Decode(CodecIn("fxhost_oiio.so"), path));
  EXPECT_EQ(png.failedAt, kind.failsAt);
  if (kind.keep == 0) {
    // As float too, which readers are asked for when a file is premultiplied.
    ExpectSame(Decode(CodecIn("fxhost_png.so"), path, media::SampleType::kFloat),
               Decode(CodecIn("fxhost_oiio.so"), path, media::SampleType::kFloat));
  }
}

// Sizes keep a band of one row at the end (5-row bands).
const Kind kKinds[] = {
    {"Grey8", 13, 11, PNG_COLOR_TYPE_GRAY, 8},
    {"Grey16", 13, 11, PNG_COLOR_TYPE_GRAY, 16},
    {"Grey1", 13, 11, PNG_COLOR_TYPE_GRAY, 1},
    {"Grey4", 13, 11, PNG_COLOR_TYPE_GRAY, 4},
    {"GreyKeyTransparent", 13, 11, PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"GreyAlpha8", 13, 11, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"GreyAlpha16", 13, 11, PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"Rgb8", 13, 11, PNG_COLOR_TYPE_RGB, 8},
    {"Rgb16", 13, 11, PNG_COLOR_TYPE_RGB, 16},
    {"Rgb16KeyTransparent", 13, 11, PNG_COLOR_TYPE_RGB, 16, false, true},
    {"Rgba8", 13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"Rgba16", 13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"Palette8", 13, 11, PNG_COLOR_TYPE_PALETTE, 8},
    {"Palette2", 13, 11, PNG_COLOR_TYPE_PALETTE, 2},
    {"Palette8Transparent", 13, 11, PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"InterlacedRgba8", 13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    {"InterlacedGrey16", 13, 11, PNG_COLOR_TYPE_GRAY, 16, true},
    {"GammaAndProfile", 13, 11, PNG_COLOR_TYPE_RGB, 8, false, false, true},
    {"OnePixel", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"TruncatedInTheHeader", 13, 11, PNG_COLOR_TYPE_RGB, 8, false, false, false, 20, "open"},
    {"TruncatedInThePixels", 64, 64, PNG_COLOR_TYPE_RGB, 8, false, false, false, 800, "rows"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PngKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

// Every channel layout and both depths, as `fxhost render` writes them:
// what the PNG codec writes reads back as the world written (as
// OpenImageIO's files did), and OpenImageIO reads the same samples.
TEST(PngWriting, ReadsBackAsWrittenThroughBoth) {
  fxtest::TempDir dir("png_codec");
  for (const render_host::Depth depth : {render_host::Depth::k8, render_host::Depth::k16}) {
    for (const bool grey : {false, true}) {
      for (const bool opaque : {false, true}) {
        SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(depth) << " grey " << grey
                                        << " opaque " << opaque);
        render_host::World world(37, 70, depth);  // 70 rows: a band of 6 after 64
        for (int y = 0; y < world.height(); ++y) {
          for (int x = 0; x < world.width(); ++x) {
            const int i = y * world.width() + x;
            const int a = opaque ? 32768 : (i * 97) % 32769;
            const int r = (i * 331) % 32769, g = grey ? r : (i * 13) % 32769,
                      b = grey ? r : (i * 7919) % 32769;
            if (depth == render_host::Depth::k16) {
              world.At16(x, y) = {static_cast<uint16_t>(a), static_cast<uint16_t>(r),
                                  static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
            } else {
              world.At8(x, y) = {static_cast<uint8_t>(a % 256), static_cast<uint8_t>(r % 256),
                                 static_cast<uint8_t>(grey ? r % 256 : g % 256),
                                 static_cast<uint8_t>(grey ? r % 256 : b % 256)};
              if (opaque) world.At8(x, y).alpha = 255;
            }
          }
        }
        media::EncodeOptions options;
        options.inputAlpha = false;
        options.inputGrey = true;
        const std::string path = dir / "out.png";
        media::WriteImage(world, path, path, options);
        EXPECT_TRUE(media::ReadImage(path, depth, "test") == world);
        const Decoded png = Decode(CodecIn("fxhost_png.so"), path);
        ExpectSame(png, Decode(CodecIn("fxhost_oiio.so"), path));
        EXPECT_EQ(png.channels, (grey ? 1 : 3) + (opaque ? 0 : 1));
      }
    }
  }
}

}  // namespace
