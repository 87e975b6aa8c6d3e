// JPEG, TIFF and OpenEXR files of many kinds, written here by their own
// libraries, read through our codecs and through OpenImageIO as
// media/image_file.cpp opened them: the same header and the same samples,
// and failures for the same broken files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfTiledOutputFile.h>
#include <OpenImageIO/imageio.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

#include "media/native_codecs.h"
#include "tests/support/temp_dir.h"

namespace {

using media::native::Sample;

// Both readers size their buffers with this, so it has to agree with OiioType: a count too small
// would let OpenImageIO write past the end of the samples. Halves share the 2 bytes of kUint16.
size_t SampleBytes(Sample s) {
  return s == Sample::kUint8 ? 1 : s == Sample::kFloat ? 4 : 2;
}

// The default stands for kFloat. A new Sample kind would land there as 4-byte floats while
// SampleBytes counted 2 bytes for it, so the two functions change together.
OIIO::TypeDesc OiioType(Sample s) {
  switch (s) {
    case Sample::kUint8:
      return OIIO::TypeDesc::UINT8;
    case Sample::kUint16:
      return OIIO::TypeDesc::UINT16;
    case Sample::kHalf:
      return OIIO::TypeDesc::HALF;
    default:
      return OIIO::TypeDesc::FLOAT;
  }
}

// What a reader made of a file: its header and every sample, or that it
// failed.
struct Decoded {
  // Set only once the whole file has been read; while it is false, header and samples may be
  // partly filled.
  bool ok = false;
  // Shown in failure messages but not compared, as the two readers word their errors differently.
  std::string error;
  media::native::Header header;
  // Rows from the top without padding, the channels of a pixel side by side, so one index means
  // the same sample in both results.
  std::vector<uint8_t> samples;
};

// Through our codec, in bands of 64 rows as media/image_file.cpp reads.
Decoded ReadNative(std::unique_ptr<media::native::Reader> (*open)(const std::string&),
                   const std::string& path) {
  Decoded d;
  try {
    auto reader = open(path);
    d.header = reader->header();
    // Bytes of one packed row: 77 pixels of 3 channels at 8 bits make 231.
    const size_t row = static_cast<size_t>(d.header.width) * d.header.channels *
                       SampleBytes(d.header.sample);
    d.samples.resize(row * d.header.height);
    // The last band is cut to the image: 141 rows are read as 0 to 64, 64 to 128 and 128 to 141,
    // with y1 exclusive.
    for (int y0 = 0; y0 < d.header.height; y0 += 64) {
      const int y1 = std::min(d.header.height, y0 + 64);
      reader->ReadRows(y0, y1, &d.samples[row * y0]);
    }
    // Comes after the last band, so damage found late in the file still counts as a failure,
    // however many bands were decoded before it.
    d.ok = true;
  } catch (const media::native::Failed& e) {
    d.error = e.what();
  }
  return d;
}

// Through OpenImageIO with the hint and the alpha rules of
// media/image_file.cpp, in the sample type `as`.
Decoded ReadOiio(const std::string& path, Sample as) {
  Decoded d;
  OIIO::ImageSpec config;
  // Without this hint OpenImageIO multiplies colours by an unassociated alpha while reading, and
  // the samples would no longer be the file's own.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    // There is no reader object to ask when open fails, so the message comes from the library's
    // global error.
    d.error = OIIO::geterror();
    return d;
  }
  const OIIO::ImageSpec& spec = in->spec();
  media::native::Header& h = d.header;
  h.width = spec.width, h.height = spec.height, h.channels = spec.nchannels;
  // The alpha the file declares wins. Failing that, the last of 2 or 4 channels is taken: 4
  // channels with none marked give 3, while 5 channels with none marked give -1.
  h.alpha = spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels ? spec.alpha_channel
            : spec.nchannels == 2 || spec.nchannels == 4                   ? spec.nchannels - 1
                                                                           : -1;
  // A missing attribute reads as 0, which means associated alpha. An image without alpha is not
  // called premultiplied.
  h.premultiplied = h.alpha >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
  h.format = in->format_name();
  // This is the file's own type, not `as`, so the comparison of headers still notices when our
  // codec picked another type. Whatever is not one of the three named types counts as float.
  h.sample = spec.format == OIIO::TypeDesc::UINT8    ? Sample::kUint8
             : spec.format == OIIO::TypeDesc::UINT16 ? Sample::kUint16
             : spec.format == OIIO::TypeDesc::HALF   ? Sample::kHalf
                                                     : Sample::kFloat;
  // Sized for `as`, the type the read below converts to, which may differ from the type stored in
  // the file.
  d.samples.resize(static_cast<size_t>(spec.width) * spec.height * spec.nchannels *
                   SampleBytes(as));
  // Tiled files go through read_image, since scanline reads are for files stored in scanlines. The
  // row range starts at spec.y because an image's first row need not be numbered 0.
  const bool ok = spec.tile_width > 0
                      ? in->read_image(0, 0, 0, spec.nchannels, OiioType(as), d.samples.data())
                      : in->read_scanlines(0, 0, spec.y, spec.y + spec.height, 0, 0,
                                           spec.nchannels, OiioType(as), d.samples.data());
  // Fetched after the read, so an error the library recorded fails the file even if the call
  // itself returned true.
  d.error = in->geterror();
  d.ok = ok && d.error.empty();
  return d;
}

// Both readers agree on `path`: the same header and samples, or both fail.
// Where OpenImageIO read damage as pixels without a word (`oiioMissesDamage`),
// ours fails.
void ExpectSameAsOiio(std::unique_ptr<media::native::Reader> (*open)(const std::string&),
                      const std::string& path, bool oiioMissesDamage = false) {
  // Ours runs first because its sample type decides what OpenImageIO is asked to deliver. If ours
  // failed, 8 bits will do, as only success or failure is compared then.
  const Decoded mine = ReadNative(open, path);
  const Decoded theirs = ReadOiio(path, mine.ok ? mine.header.sample : Sample::kUint8);
  // Both halves are checked, so the exception cannot outlive its cause: once OpenImageIO reports
  // the damage, the second expectation fails and the case's flag has to go.
  if (oiioMissesDamage) {
    EXPECT_FALSE(mine.ok);
    EXPECT_TRUE(theirs.ok) << "OpenImageIO now sees the damage: " << theirs.error;
    return;
  }
  // Fatal, because comparing the header of a good read with that of a failed one would only add
  // noise. Two failures count as agreement and end the check.
  ASSERT_EQ(mine.ok, theirs.ok) << "ours: " << mine.error << "; OpenImageIO: " << theirs.error;
  if (!mine.ok) return;
  EXPECT_EQ(mine.header.width, theirs.header.width);
  EXPECT_EQ(mine.header.height, theirs.header.height);
  EXPECT_EQ(mine.header.channels, theirs.header.channels);
  EXPECT_EQ(mine.header.alpha, theirs.header.alpha);
  EXPECT_EQ(mine.header.premultiplied, theirs.header.premultiplied);
  EXPECT_EQ(mine.header.format, theirs.header.format);
  EXPECT_TRUE(mine.header.sample == theirs.header.sample) << "sample types differ";
  // Fatal too: the loop below indexes both vectors up to the size of the first.
  ASSERT_EQ(mine.samples.size(), theirs.samples.size());
  // Ends at the size when all bytes agree. One position is reported instead of a failure per byte:
  // in an 8-bit RGB image 77 wide, byte 500 is row 2, x 12, channel 2 (500 = 2 * 231 + 12 * 3 +
  // 2).
  size_t first = 0;
  while (first < mine.samples.size() && mine.samples[first] == theirs.samples[first]) ++first;
  EXPECT_EQ(first, mine.samples.size()) << "samples differ from byte " << first;
}

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream truncates the old file and closes at the end of the statement, so a
// shortened file is shorter on disk when this returns.
void PutBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The ways a file is broken: cut short, or its middle overwritten.
enum class Damage { kNone, kCut, kScrambled };

// Call it only after the writing library has closed the file. Of 1000 bytes, kCut keeps the first
// 600 and kScrambled overwrites bytes 400 to 599, leaving the length alone; kNone writes back the
// same bytes.
void Spoil(const std::string& path, Damage damage) {
  std::vector<char> bytes = Bytes(path);
  if (damage == Damage::kCut) bytes.resize(bytes.size() * 6 / 10);
  if (damage == Damage::kScrambled) {
    for (size_t i = bytes.size() * 4 / 10; i < bytes.size() * 6 / 10; ++i) bytes[i] = '\xab';
  }
  PutBytes(path, bytes);
}

// A value of channel c at (x, y) that moves over the whole range.
uint32_t Pattern(int x, int y, int c) {
  // Unsigned arithmetic wraps, so large products are well defined. The value depends on nothing
  // but position and channel, so strips, tiles and planes can be filled in any order. Pattern(1,
  // 0, 0) is 2654435761, whose low byte, the 8-bit sample, is 177.
  return static_cast<uint32_t>(x * 2654435761u + y * 40503u + c * 977u) ^ (x * y);
}

// ---------------------------------------------------------------- JPEG

struct JpegCase {
  // Becomes the end of the test's name, so it must be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  J_COLOR_SPACE input;   // what the encoder is given
  J_COLOR_SPACE stored;  // the file's colour space
  // The chroma components stay at 1 x 1, so 2, 2 is 4:2:0, 2, 1 is 4:2:2 and 1, 2 is 4:4:0.
  int lumaH, lumaV;      // sampling of the first component
  bool progressive;
  bool exifOrientation;  // an EXIF block rotating by 90 degrees
  Damage damage;
};

void WriteJpeg(const std::string& path, const JpegCase& k, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before the compressor is created, since creating it can
  // already report an error.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w, c.image_height = h;
  c.in_color_space = k.input;
  c.input_components = k.input == JCS_GRAYSCALE ? 1 : k.input == JCS_CMYK ? 4 : 3;
  // Needs in_color_space, and sets every other parameter, so the case's own choices have to follow
  // it.
  jpeg_set_defaults(&c);
  // Resets the sampling factors of the components, so the luma factors are set after it.
  jpeg_set_colorspace(&c, k.stored);
  jpeg_set_quality(&c, 85, TRUE);
  c.comp_info[0].h_samp_factor = k.lumaH;
  c.comp_info[0].v_samp_factor = k.lumaV;
  // The scan script is built from the components and the colour space, so both must be settled by
  // now.
  if (k.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (k.exifOrientation) {
    static const JOCTET kExif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                   0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&c, JPEG_APP0 + 1, kExif, sizeof kExif);
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * c.input_components);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The sum wraps at 256, which puts hard edges among the gradients. At x 10, y 5, channel 1
      // it is 30 + 10 + 60 = 100, plus noise of 0 to 31.
      for (int ch = 0; ch < c.input_components; ++ch) {
        // Smooth gradients with some noise, as photographs have.
        row[x * c.input_components + ch] =
            static_cast<JSAMPLE>((x * 3 + y * 2 + ch * 60 + (Pattern(x, y, ch) & 31)) & 255);
      }
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  // Writes out what is still buffered and the end marker, so it precedes the destroy and the
  // fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  // Only now is the whole file on disk to be damaged.
  Spoil(path, k.damage);
}

class JpegFiles : public testing::TestWithParam<JpegCase> {};

// 77 is 4 * 16 + 13 and 141 is 8 * 16 + 13, so neither side is whole in blocks of 8 or 16, and the
// height takes ReadNative through three bands.
TEST_P(JpegFiles, DecodeAsOpenImageIoDid) {
  fxtest::TempDir dir("jpeg");
  const std::string path = dir / "in.jpg";
  // Sides that end in part blocks of every sampling.
  WriteJpeg(path, GetParam(), 77, 141);
  ExpectSameAsOiio(media::native::OpenJpeg, path);
}

// The damaged cases do not demand a failure: they pass if both readers fail, or if both succeed
// with the same header and samples.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegFiles,
    testing::Values(
        JpegCase{"rgb420", JCS_RGB, JCS_YCbCr, 2, 2, false, false, Damage::kNone},
        JpegCase{"rgb422", JCS_RGB, JCS_YCbCr, 2, 1, false, false, Damage::kNone},
        JpegCase{"rgb444", JCS_RGB, JCS_YCbCr, 1, 1, false, false, Damage::kNone},
        JpegCase{"rgb440", JCS_RGB, JCS_YCbCr, 1, 2, false, false, Damage::kNone},
        JpegCase{"storedRgb", JCS_RGB, JCS_RGB, 1, 1, false, false, Damage::kNone},
        JpegCase{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false, false, Damage::kNone},
        JpegCase{"cmyk", JCS_CMYK, JCS_CMYK, 1, 1, false, false, Damage::kNone},
        JpegCase{"ycck", JCS_CMYK, JCS_YCCK, 2, 2, false, false, Damage::kNone},
        JpegCase{"progressive", JCS_RGB, JCS_YCbCr, 2, 2, true, false, Damage::kNone},
        JpegCase{"exifOrientation", JCS_RGB, JCS_YCbCr, 2, 2, false, true, Damage::kNone},
        JpegCase{"cut", JCS_RGB, JCS_YCbCr, 2, 2, false, false, Damage::kCut},
        JpegCase{"cutProgressive", JCS_RGB, JCS_YCbCr, 2, 2, true, false, Damage::kCut},
        JpegCase{"scrambled", JCS_RGB, JCS_YCbCr, 2, 2, false, false, Damage::kScrambled}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- TIFF

struct TiffCase {
  const char* name;
  int channels;
  uint16_t photometric;
  // WriteTiff packs 1 to 4 bits, and writes 32-bit samples as floats whatever `format` says, so a
  // 32-bit case needs SAMPLEFORMAT_IEEEFP.
  int bits;
  uint16_t format;  // SAMPLEFORMAT_*
  bool planar;
  bool tiled;
  uint16_t compression;
  std::vector<uint16_t> extra;  // ExtraSamples, none written when empty
  Damage damage = Damage::kNone;
  // OpenImageIO inflated a damaged deflate strip into other pixels, and
  // said nothing.
  bool oiioMissesDamage = false;
};

void WriteTiff(const std::string& path, const TiffCase& k, int w, int h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, k.format);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
  if (!k.extra.empty()) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, k.extra.size(), k.extra.data());
  // The colour map has 1 << bits entries per channel, 16 for 4 bits and 256 for 8. libtiff takes
  // that length from BitsPerSample, which must therefore be set earlier.
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> map[3];
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < (1 << k.bits); ++i) map[c].push_back(static_cast<uint16_t>(Pattern(i, 0, c)));
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // Blocks that end inside the image: strips of 8 rows, tiles of 16 x 16.
  const int bw = k.tiled ? 16 : w, bh = k.tiled ? 16 : 8;
  // At 37 x 29 this makes 4 strips, the last of 5 rows, or 3 x 2 tiles that overhang the right and
  // bottom edges. TIFF tile sides must be multiples of 16.
  if (k.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, bw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, bh);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bh);
  }
  // Planar files store one channel per plane; otherwise a single plane holds them all interleaved.
  const int planes = k.planar ? k.channels : 1, perPlane = k.planar ? 1 : k.channels;
  // Each block: its rows of perPlane samples of `bits`, rows whole bytes.
  const size_t rowBytes = (static_cast<size_t>(bw) * perPlane * k.bits + 7) / 8;
  std::vector<uint8_t> block(rowBytes * bh);
  // libtiff numbers blocks left to right, then down, then plane after plane, which is the nesting
  // of these loops. With 6 tiles to a plane, the second plane starts at number 6.
  uint32_t number = 0;
  for (int plane = 0; plane < planes; ++plane) {
    for (int y0 = 0; y0 < h; y0 += bh) {
      for (int x0 = 0; x0 < w; x0 += bw) {
        // Packed samples are ORed in below, so bits left from the previous block would corrupt
        // them.
        std::fill(block.begin(), block.end(), 0);
        // A tile is stored whole even where it passes the image's edge, while the last strip holds
        // only the rows that are left: 29 - 24 = 5.
        const int rows = k.tiled ? bh : std::min(bh, h - y0);
        for (int r = 0; r < rows; ++r) {
          // In a tile this runs past the image's right edge: the tile at x0 = 32 has 5 image
          // columns and 11 of padding, filled with pattern values that would show up if a reader
          // failed to crop them.
          for (int x = 0; x < bw; ++x) {
            for (int c = 0; c < perPlane; ++c) {
              // Either plane or c is 0 here, so planar and interleaved files hold the same image.
              const uint32_t v = Pattern(x0 + x, y0 + r, plane + c);
              const size_t i = static_cast<size_t>(x) * perPlane + c;
              uint8_t* row = &block[r * rowBytes];
              if (k.bits == 8) {
                row[i] = static_cast<uint8_t>(v);
              } else if (k.bits == 16 && k.format == SAMPLEFORMAT_IEEEFP) {
                // Halves of many exponents, none of them NaN.
                const uint16_t half = static_cast<uint16_t>(v & 0x7bff);
                // The mask clears the sign and the lowest exponent bit, so the exponent is not all
                // ones and infinities are excluded as well: 0xffff becomes 0x7bff, the largest
                // finite half.
                std::memcpy(row + 2 * i, &half, 2);
              } else if (k.bits == 16) {
                const uint16_t s = static_cast<uint16_t>(v);
                std::memcpy(row + 2 * i, &s, 2);
              } else if (k.bits == 32) {
                // Runs from -0.5 to 2.499, so a reader that clamped floats to 0 and 1 would be
                // noticed.
                const float f = static_cast<float>(v % 3000) / 1000.0f - 0.5f;
                std::memcpy(row + 4 * i, &f, 4);
              } else {  // 1 to 4 bits, packed from the high bits
                // At 4 bits, sample 0 shifts by 4 and sample 1 by 0, both in byte 0; at 1 bit,
                // sample 0 shifts by 7 and sample 7 by 0.
                const int shift = 8 - k.bits - static_cast<int>(i * k.bits % 8);
                row[i * k.bits / 8] |= static_cast<uint8_t>((v & ((1 << k.bits) - 1)) << shift);
              }
            }
          }
        }
        // Covers only the rows filled above, so a short last strip is written short.
        const tmsize_t bytes = static_cast<tmsize_t>(rowBytes * rows);
        // Both calls return the bytes written, or -1 on failure.
        ASSERT_GE(k.tiled ? TIFFWriteEncodedTile(t, number++, block.data(), bytes)
                          : TIFFWriteEncodedStrip(t, number++, block.data(), bytes),
                  0);
      }
    }
  }
  // Closing flushes the data and writes the directory that describes it, so the damage has to wait
  // until after it.
  TIFFClose(t);
  Spoil(path, k.damage);
}

class TiffFiles : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffFiles, DecodeAsOpenImageIoDid) {
  fxtest::TempDir dir("tiff");
  const std::string path = dir / "in.tif";
  WriteTiff(path, GetParam(), 37, 29);
  ExpectSameAsOiio(media::native::OpenTiff, path, GetParam().oiioMissesDamage);
}

constexpr uint16_t kRgb = PHOTOMETRIC_RGB, kGrey = PHOTOMETRIC_MINISBLACK;
constexpr uint16_t kUint = SAMPLEFORMAT_UINT, kFloat = SAMPLEFORMAT_IEEEFP;
constexpr uint16_t kPlain = COMPRESSION_NONE, kLzw = COMPRESSION_LZW;
constexpr uint16_t kZip = COMPRESSION_ADOBE_DEFLATE;
// Associated alpha means colours already multiplied by it, which the header reports as
// premultiplied.
constexpr uint16_t kAssoc = EXTRASAMPLE_ASSOCALPHA, kUnass = EXTRASAMPLE_UNASSALPHA;
constexpr uint16_t kUnspecified = EXTRASAMPLE_UNSPECIFIED;

// "scrambled" alone expects the readers to disagree. The other damaged cases need the same outcome
// from both.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TiffFiles,
    testing::Values(
        TiffCase{"rgb8", 3, kRgb, 8, kUint, false, false, kPlain, {}},
        TiffCase{"rgba8Unassociated", 4, kRgb, 8, kUint, false, false, kLzw, {kUnass}},
        TiffCase{"rgba8Associated", 4, kRgb, 8, kUint, false, false, kZip, {kAssoc}},
        TiffCase{"rgba8Unspecified", 4, kRgb, 8, kUint, false, false, kPlain, {kUnspecified}},
        TiffCase{"rgba8NoExtraSamples", 4, kRgb, 8, kUint, false, false, kPlain, {}},
        TiffCase{"rgb8TwoExtra", 5, kRgb, 8, kUint, false, false, kPlain, {kUnspecified, kUnass}},
        TiffCase{"grey8", 1, kGrey, 8, kUint, false, false, kZip, {}},
        TiffCase{"greyAlpha8", 2, kGrey, 8, kUint, false, false, kPlain, {kUnass}},
        TiffCase{"greyAlpha16Associated", 2, kGrey, 16, kUint, false, false, kLzw, {kAssoc}},
        TiffCase{"greyExtraUnspecified", 2, kGrey, 8, kUint, false, false, kPlain, {kUnspecified}},
        TiffCase{"rgb16", 3, kRgb, 16, kUint, false, false, kZip, {}},
        TiffCase{"rgba16Planar", 4, kRgb, 16, kUint, true, false, kLzw, {kUnass}},
        TiffCase{"rgb8PlanarTiled", 3, kRgb, 8, kUint, true, true, kZip, {}},
        TiffCase{"rgba8Tiled", 4, kRgb, 8, kUint, false, true, kPlain, {kUnass}},
        TiffCase{"rgbaHalf", 4, kRgb, 16, kFloat, false, false, kZip, {kAssoc}},
        TiffCase{"rgbFloat", 3, kRgb, 32, kFloat, false, true, kLzw, {}},
        TiffCase{"greyFloatPlanar", 2, kGrey, 32, kFloat, true, false, kPlain, {kUnass}},
        TiffCase{"cut", 3, kRgb, 8, kUint, false, false, kZip, {}, Damage::kCut},
        TiffCase{"scrambled", 3, kRgb, 8, kUint, false, false, kZip, {}, Damage::kScrambled, true},
        TiffCase{"scrambledLzw", 3, kRgb, 8, kUint, false, false, kLzw, {}, Damage::kScrambled},
        TiffCase{"scrambledTiled", 3, kRgb, 16, kUint, false, true, kLzw, {}, Damage::kScrambled}),
    [](const auto& info) { return std::string(info.param.name); });

// Rare kinds that OpenImageIO converts its own way stay with it.
class DeclinedTiffFiles : public testing::TestWithParam<TiffCase> {};

// The exception must be Declined, not just some failure. OpenImageIO then reads the same file,
// which shows that it was declined for its kind and not for being broken.
TEST_P(DeclinedTiffFiles, AreLeftToOpenImageIo) {
  fxtest::TempDir dir("tiff");
  const std::string path = dir / "in.tif";
  WriteTiff(path, GetParam(), 37, 29);
  EXPECT_THROW(media::native::OpenTiff(path), media::native::Declined);
  EXPECT_TRUE(ReadOiio(path, Sample::kUint8).ok);
}

// The 1-bit and 4-bit cases use WriteTiff's packed branch and the palettes its colour map.
// signed16 stores the same bits as an unsigned file would, and only the format tag differs.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeclinedTiffFiles,
    testing::Values(
        TiffCase{"palette8", 1, PHOTOMETRIC_PALETTE, 8, kUint, false, false, kPlain, {}},
        TiffCase{"palette4", 1, PHOTOMETRIC_PALETTE, 4, kUint, false, false, kLzw, {}},
        TiffCase{"bilevel", 1, PHOTOMETRIC_MINISWHITE, 1, kUint, false, false, kPlain, {}},
        TiffCase{"minIsWhite8", 1, PHOTOMETRIC_MINISWHITE, 8, kUint, false, false, kPlain, {}},
        TiffCase{"grey4", 1, kGrey, 4, kUint, false, false, kPlain, {}},
        TiffCase{"signed16", 3, kRgb, 16, SAMPLEFORMAT_INT, false, false, kPlain, {}},
        TiffCase{"cmyk8", 4, PHOTOMETRIC_SEPARATED, 8, kUint, false, false, kPlain, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
