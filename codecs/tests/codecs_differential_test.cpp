// JPEG, TIFF and OpenEXR files of many kinds, written here by their own
// libraries, read through our codec modules and through the OpenImageIO
// module. media/image_file.cpp makes a world from a codec's header (which
// channel is alpha, whether premultiplied, which sample type it asks for)
// and the rows it is given, by one set of formulas; so equal headers and
// equal rows are equal worlds. Broken files fail through both. Written
// files, read back, hold what the OpenImageIO module's writer wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "media/image_codec.h"
#include "media/image_file.h"
#include "render_host/module.h"
#include "tests/support/temp_dir.h"

namespace {

using media::SampleType;

// Resolves a codec module to the table of functions it offers: load the module, look up the entry
// symbol by name, call it with the interface number. A missing symbol and an entry that returns
// null both end in the same exception.
const media::ImageCodec& LoadCodec(const char* path) {
  // Kept for the process's life, as media/ keeps its codecs.
  static std::vector<std::shared_ptr<render_host::Module>> loaded;
  // The module is stored before its symbol is looked up, because the codec returned below must not
  // outlive the module it came from.
  loaded.push_back(render_host::Module::LoadWithoutEntry(path));
  using Entry = const media::ImageCodec* (*)(int);
  // The symbol comes back untyped, so the cast must match the signature the module exports;
  // nothing checks that at run time.
  auto entry = reinterpret_cast<Entry>(loaded.back()->Symbol(media::kImageCodecEntryName));
  const media::ImageCodec* codec = entry ? entry(media::kImageCodecInterface) : nullptr;
  if (!codec) throw std::runtime_error(std::string(path) + " is no codec");
  return *codec;
}

// The reference side of the comparisons. The static is set on the first call, so the module loads
// once, in the first test that needs it. If LoadCodec throws, the static stays unset and the next
// call tries again.
const media::ImageCodec& Oiio() {
  static const media::ImageCodec& codec = LoadCodec(FX_OIIO_CODEC);
  return codec;
}
// This and its siblings are also stored as function pointers in the writing cases, so building
// those tables loads no module; the call inside the running test does.
const media::ImageCodec& Jpeg() {
  static const media::ImageCodec& codec = LoadCodec(FX_JPEG_CODEC);
  return codec;
}
const media::ImageCodec& Tiff() {
  static const media::ImageCodec& codec = LoadCodec(FX_TIFF_CODEC);
  return codec;
}
const media::ImageCodec& Exr() {
  static const media::ImageCodec& codec = LoadCodec(FX_EXR_CODEC);
  return codec;
}

// Everything but 8-bit and float counts as two bytes, which covers 16-bit integers and halves.
size_t SampleBytes(SampleType s) {
  return s == SampleType::kUint8 ? 1 : s == SampleType::kFloat ? 4 : 2;
}

// What media/image_file.cpp made of a file through one codec: the choices
// it took from the header, and every row as it asked for them.
struct Decoded {
  // True only once Finish has succeeded, so it stays false for a file that was left, refused at
  // opening or broken off midway.
  bool ok = false;
  bool left = false;  // the codec left the file to the general one
  std::string error;
  media::CodecHeader header;
  // An index into the channels, or -1 for none.
  int alpha = -1;  // the channel taken as alpha
  bool premultiplied = false;
  SampleType asked = SampleType::kUint8;
  // Interleaved rows, sized for the whole image before the first read. After a failed read the
  // rows not reached are still zero, so the samples mean something only when `ok` is set.
  std::vector<uint8_t> samples;
};

// Drives one codec from opening to Finish and records what came out. Failures are returned in the
// result, not raised as test failures, since for a broken file failing may be the right answer.
Decoded Read(const media::ImageCodec& codec, const std::string& path) {
  Decoded d;
  auto in = codec.Open(path, d.error);
  if (!in) {
    // Leaving a file is signalled through the error text, so it must equal this constant exactly.
    // A file left this way has `ok` false as well.
    d.left = d.error == media::kLeaveToGeneralCodec;
    return d;
  }
  // `h` refers to the copy kept in the result, which the caller can still look at after the reader
  // is gone.
  const media::CodecHeader& h = d.header = in->header();
  // The header's own index counts when it is in range. Otherwise two or four channels take the
  // last as alpha: four channels with index -1 give 3, three channels give -1.
  d.alpha = h.alphaChannel >= 0 && h.alphaChannel < h.channels ? h.alphaChannel
            : h.channels == 2 || h.channels == 4               ? h.channels - 1
                                                               : -1;
  // A premultiplied flag without an alpha channel means nothing and is dropped.
  d.premultiplied = d.alpha >= 0 && h.premultiplied;
  // Integers are asked for as they are unless premultiplied; everything else is read as float. So
  // unassociated 8-bit RGBA stays 8-bit, while the same file with associated alpha, or one of
  // halves, comes as floats.
  d.asked = !d.premultiplied && (h.type == SampleType::kUint8 || h.type == SampleType::kUint16)
                ? h.type
                : SampleType::kFloat;
  const size_t row = static_cast<size_t>(h.width) * h.channels * SampleBytes(d.asked);
  d.samples.resize(row * h.height);
  // A codec that can only give the whole image gets a single call. Others get bands of 64 rows: a
  // height of 141 is read as 0 to 64, 64 to 128 and 128 to 141.
  const int band = h.wholeImage ? h.height : 64;
  for (int y0 = 0; y0 < h.height; y0 += band) {
    const int y1 = std::min(h.height, y0 + band);
    // Each band lands straight in its place in the buffer. The calls go top to bottom without
    // gaps, and the first failure ends the reading.
    if (!in->ReadRows(y0, y1, d.asked, &d.samples[row * y0])) {
      d.error = in->error();
      return d;
    }
  }
  // Finish may still report a failure after every row was delivered, so success is decided here
  // and not by the last band.
  d.ok = in->Finish();
  if (!d.ok) d.error = in->error();
  return d;
}

// Header fields are checked with EXPECT, so that one run shows all that differ. The alpha,
// premultiplied and asked-type choices need no check, as Read derives them from header fields
// compared here.
void ExpectSameDecoding(const Decoded& mine, const Decoded& theirs) {
  EXPECT_EQ(mine.header.width, theirs.header.width);
  EXPECT_EQ(mine.header.height, theirs.header.height);
  EXPECT_EQ(mine.header.channels, theirs.header.channels);
  EXPECT_EQ(mine.header.alphaChannel, theirs.header.alphaChannel);
  EXPECT_EQ(mine.header.premultiplied, theirs.header.premultiplied);
  EXPECT_EQ(mine.header.format, theirs.header.format);
  EXPECT_TRUE(mine.header.type == theirs.header.type) << "sample types differ";
  // This has to stop the comparison: std::mismatch below walks the second buffer for the length of
  // the first and would run past a shorter one.
  ASSERT_EQ(mine.samples.size(), theirs.samples.size());
  const auto differ =
      std::mismatch(mine.samples.begin(), mine.samples.end(), theirs.samples.begin());
  // The offset counts bytes, not pixels. In an 8-bit RGB image 77 wide a row is 231 bytes, so byte
  // 500 is row 2, pixel 12, channel 2.
  EXPECT_TRUE(differ.first == mine.samples.end())
      << "samples differ from byte " << differ.first - mine.samples.begin();
}

// Both codecs agree on `path`: the same header and rows, or both fail.
// Where OpenImageIO read damage as pixels without a word
// (`oiioMissesDamage`), ours fails.
void ExpectSameAsOiio(const media::ImageCodec& codec, const std::string& path,
                      bool oiioMissesDamage = false) {
  const Decoded mine = Read(codec, path);
  const Decoded theirs = Read(Oiio(), path);
  // Checked before the results are compared, because a left file also has `ok` false and would
  // pass for agreement if OpenImageIO failed on it too.
  ASSERT_FALSE(mine.left) << "left to OpenImageIO";
  // Both halves are asserted, so the flag cannot go stale: once OpenImageIO reports the damage
  // itself, the case fails and says so.
  if (oiioMissesDamage) {
    EXPECT_FALSE(mine.ok);
    EXPECT_TRUE(theirs.ok) << "OpenImageIO now sees the damage: " << theirs.error;
    return;
  }
  // For files that fail it is enough that both fail; neither the messages nor the rows read before
  // the failure are compared.
  ASSERT_EQ(mine.ok, theirs.ok) << "ours: " << mine.error << "; OpenImageIO: " << theirs.error;
  if (mine.ok) ExpectSameDecoding(mine, theirs);
}

// A file the codec leaves to OpenImageIO, which reads it.
void ExpectLeftToOiio(const media::ImageCodec& codec, const std::string& path) {
  // The codec must decline with the agreed message; a plain error would not set `left`.
  EXPECT_TRUE(Read(codec, path).left);
  const Decoded theirs = Read(Oiio(), path);
  EXPECT_TRUE(theirs.ok) << theirs.error;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The stream is a temporary, closed at the end of the statement, so
// the bytes are in the file when this returns.
void PutBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The ways a file is broken: cut short, or its middle overwritten.
enum class Damage { kNone, kCut, kScrambled };

// Rewrites a finished file in place, so the writer must have closed it first. Of 1000 bytes, kCut
// keeps the first 600, and kScrambled overwrites bytes 400 to 599 and leaves both ends, with the
// headers there, as they were.
void Spoil(const std::string& path, Damage damage) {
  if (damage == Damage::kNone) return;
  std::vector<char> bytes = Bytes(path);
  if (damage == Damage::kCut) bytes.resize(bytes.size() * 6 / 10);
  if (damage == Damage::kScrambled) {
    for (size_t i = bytes.size() * 4 / 10; i < bytes.size() * 6 / 10; ++i) bytes[i] = '\xab';
  }
  PutBytes(path, bytes);
}

// A value of channel c at (x, y) that moves over the whole range.
uint32_t Pattern(int x, int y, int c) {
  // Depends on nothing but place and channel, so every file of a kind is the same on each run. The
  // unsigned products wrap around by design; `x * y` is a signed product and relies on the small
  // images used here. Pattern(0, 1, 2) is 40503 + 1954 = 42457, whose low byte is 217.
  return static_cast<uint32_t>(x * 2654435761u + y * 40503u + c * 977u) ^
         static_cast<uint32_t>(x * y);
}

// ---------------------------------------------------------------- JPEG

struct JpegCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  J_COLOR_SPACE input;   // what the encoder is given
  J_COLOR_SPACE stored;  // the file's colour space
  // The colour components keep a factor of 1, so 2 and 2 is 4:2:0, 2 and 1 is 4:2:2, and 1 and 2
  // is 4:4:0.
  int lumaH, lumaV;      // sampling of the first component
  bool progressive;
  bool exifOrientation;  // an EXIF block rotating by 90 degrees
  Damage damage;
};

// Encodes with libjpeg directly, so that the file owes nothing to either codec under comparison.
// The order of the setup calls matters, since several of them overwrite what others set.
void WriteJpeg(const std::string& path, const JpegCase& k, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on an encoder error, so there are no return codes to
  // check further down.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w, c.image_height = h;
  c.in_color_space = k.input;
  // Must agree with the input colour space, as libjpeg refuses a count that does not fit it.
  c.input_components = k.input == JCS_GRAYSCALE ? 1 : k.input == JCS_CMYK ? 4 : 3;
  // Needs the input colour space set already, since the defaults are chosen from it.
  jpeg_set_defaults(&c);
  // Sets up the components anew, sampling factors included, so the factors of the case can only be
  // written after it.
  jpeg_set_colorspace(&c, k.stored);
  jpeg_set_quality(&c, 85, TRUE);
  c.comp_info[0].h_samp_factor = k.lumaH;
  c.comp_info[0].v_samp_factor = k.lumaV;
  // Builds its list of scans from the components and the stored colour space, so it comes after
  // both are settled.
  if (k.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (k.exifOrientation) {
    static const JOCTET kExif[] = {'E',  'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                   0x12, 1,   3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
    // libjpeg takes extra markers only between the start of compression and the first row.
    jpeg_write_marker(&c, JPEG_APP0 + 1, kExif, sizeof kExif);
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * c.input_components);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // At x 10, y 20, channel 1 the ramp is 30 + 40 + 60 = 130, and the low five bits of Pattern
      // add 0 to 31. The mask makes the ramp jump from 255 back to 0, so there are hard edges as
      // well.
      for (int ch = 0; ch < c.input_components; ++ch) {
        // Smooth gradients with some noise, as photographs have.
        row[x * c.input_components + ch] =
            static_cast<JSAMPLE>((x * 3 + y * 2 + ch * 60 + (Pattern(x, y, ch) & 31)) & 255);
      }
    }
    // libjpeg wants an array of row pointers; the address of `p` serves as an array of one.
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  // Only after fclose are the buffered bytes in the file for Spoil to read back.
  Spoil(path, k.damage);
}

// GoogleTest finds this by the argument's type and prints the name of a failing case instead of
// the struct's raw bytes.
void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class JpegFiles : public testing::TestWithParam<JpegCase> {};

// With 2 x 2 sampling libjpeg codes units of 16 pixels, and 77 and 141 each leave 13 over; without
// subsampling the units are 8 and 5 are left. The height also takes Read through three bands, the
// last one short.
TEST_P(JpegFiles, DecodeAsOpenImageIoDid) {
  fxtest::TempDir dir("jpeg");
  const std::string path = dir / "in.jpg";
  // Sides that end in part blocks of every sampling.
  WriteJpeg(path, GetParam(), 77, 141);
  ExpectSameAsOiio(Jpeg(), path);
}

// The colour space pairs are those libjpeg can convert or pass through. The damaged cases do not
// say whether decoding succeeds, only that both codecs end the same way: equal pixels or two
// failures.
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
  // WriteTiff fills 1, 2, 4, 8, 16 and 32 bits; at 32 the samples are floats whatever the format
  // says.
  int bits;
  uint16_t format;  // SAMPLEFORMAT_*
  // Planar files store each channel in blocks of its own instead of interleaving the samples.
  bool planar;
  bool tiled;
  uint16_t compression;
  // Describes the channels beyond those the photometric kind calls for. Left empty with four RGB
  // channels, the file gives no meaning to the fourth, which is a case of its own below.
  std::vector<uint16_t> extra;  // ExtraSamples, none written when empty
  Damage damage = Damage::kNone;
  // OpenImageIO inflated a damaged deflate strip into other pixels, and
  // said nothing.
  bool oiioMissesDamage = false;
  bool bigEndian = false;
};

// Fills strips or tiles sample by sample and lets libtiff compress them, for any mix of depth,
// planes and blocks a case asks for.
void WriteTiff(const std::string& path, const TiffCase& k, int w, int h) {
  // The mode fixes the byte order of the file. Samples are handed over in the machine's own order,
  // and libtiff swaps them where the two differ.
  TIFF* t = TIFFOpen(path.c_str(), k.bigEndian ? "wb" : "wl");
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
  // A colour map has three tables of 16-bit entries, one entry per possible index: 256 for 8 bits,
  // 16 for 4 bits.
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> map[3];
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < (1 << k.bits); ++i)
        map[c].push_back(static_cast<uint16_t>(Pattern(i, 0, c)));
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // Blocks that end inside the image: strips of 8 rows, tiles of 16 x 16.
  const int bw = k.tiled ? 16 : w, bh = k.tiled ? 16 : 8;
  // For the 37 x 29 images used here, tiles make 3 columns and 2 rows, with the right and bottom
  // ones reaching past the image; strips make 4, the last with 5 rows. TIFF wants tile sides in
  // multiples of 16.
  if (k.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, bw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, bh);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bh);
  }
  // Planar with four channels gives four passes of one sample per pixel; otherwise there is one
  // pass holding all the channels.
  const int planes = k.planar ? k.channels : 1, perPlane = k.planar ? 1 : k.channels;
  // Each block: its rows of perPlane samples of `bits`, rows whole bytes.
  const size_t rowBytes = (static_cast<size_t>(bw) * perPlane * k.bits + 7) / 8;
  // A 4-bit grey row of 37 pixels is 148 bits and takes (148 + 7) / 8 = 19 bytes, the last half
  // unused.
  std::vector<uint8_t> block(rowBytes * bh);
  // libtiff numbers blocks left to right, then downwards, then plane by plane. The loops run in
  // that same order, so a running count is the right index.
  uint32_t number = 0;
  for (int plane = 0; plane < planes; ++plane) {
    for (int y0 = 0; y0 < h; y0 += bh) {
      for (int x0 = 0; x0 < w; x0 += bw) {
        // Packed samples are OR-ed into place below, so bits of the block before would show
        // through without this.
        std::fill(block.begin(), block.end(), 0);
        // A tile is always filled whole, its part outside the image too, while the last strip
        // holds just the rows left: 29 - 24 = 5.
        const int rows = k.tiled ? bh : std::min(bh, h - y0);
        for (int r = 0; r < rows; ++r) {
          for (int x = 0; x < bw; ++x) {
            for (int c = 0; c < perPlane; ++c) {
              // One of `plane` and `c` is always 0, so their sum is the channel, and a pixel has
              // the same values in planar and interleaved files.
              const uint32_t v = Pattern(x0 + x, y0 + r, plane + c);
              const size_t i = static_cast<size_t>(x) * perPlane + c;
              uint8_t* row = &block[r * rowBytes];
              if (k.bits == 8) {
                row[i] = static_cast<uint8_t>(v);
              } else if (k.bits == 16 && k.format == SAMPLEFORMAT_IEEEFP) {
                // Halves of many exponents, none of them NaN.
                const uint16_t half = static_cast<uint16_t>(v & 0x7bff);
                // The mask clears the sign and the lowest exponent bit, so the exponent can never
                // be all ones, the pattern of NaN and infinity.
                std::memcpy(row + 2 * i, &half, 2);
              } else if (k.bits == 16) {
                const uint16_t s = static_cast<uint16_t>(v);
                std::memcpy(row + 2 * i, &s, 2);
              } else if (k.bits == 32) {
                // Runs from -0.5 to 2.499, so values below 0 and above 1 are covered too; v % 3000
                // = 2750 gives 2.25.
                const float f = static_cast<float>(v % 3000) / 1000.0f - 0.5f;
                std::memcpy(row + 4 * i, &f, 4);
              } else {  // 1 to 4 bits, packed from the high bits
                // With 4 bits, sample 0 is shifted by 4 and sample 1 by 0 within the same byte.
                // With 1 bit, sample 10 goes to byte 1, shifted by 5.
                const int shift = 8 - k.bits - static_cast<int>(i * k.bits % 8);
                row[i * k.bits / 8] |= static_cast<uint8_t>((v & ((1 << k.bits) - 1)) << shift);
              }
            }
          }
        }
        const tmsize_t bytes = static_cast<tmsize_t>(rowBytes * rows);
        // Both calls return -1 on failure. The macro evaluates its arguments once, so `number`
        // advances by one per block.
        ASSERT_GE(k.tiled ? TIFFWriteEncodedTile(t, number++, block.data(), bytes)
                          : TIFFWriteEncodedStrip(t, number++, block.data(), bytes),
                  0);
      }
    }
  }
  // Closing writes the directory, which lands behind the blocks. So kCut removes it, while
  // kScrambled leaves it readable and spoils the blocks in the middle.
  TIFFClose(t);
  Spoil(path, k.damage);
}

void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

class TiffFiles : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffFiles, DecodeAsOpenImageIoDid) {
  fxtest::TempDir dir("tiff");
  const std::string path = dir / "in.tif";
  WriteTiff(path, GetParam(), 37, 29);
  ExpectSameAsOiio(Tiff(), path, GetParam().oiioMissesDamage);
}

constexpr uint16_t kRgb = PHOTOMETRIC_RGB, kGrey = PHOTOMETRIC_MINISBLACK;
// `kFloat` here is a TIFF tag value, not SampleType::kFloat.
constexpr uint16_t kUint = SAMPLEFORMAT_UINT, kFloat = SAMPLEFORMAT_IEEEFP;
constexpr uint16_t kPlain = COMPRESSION_NONE, kLzw = COMPRESSION_LZW;
constexpr uint16_t kZip = COMPRESSION_ADOBE_DEFLATE;
constexpr uint16_t kAssoc = EXTRASAMPLE_ASSOCALPHA, kUnass = EXTRASAMPLE_UNASSALPHA;
constexpr uint16_t kUnspecified = EXTRASAMPLE_UNSPECIFIED;

// The two flags after the sample format are planar and tiled. Damaged deflate data is the one case
// where the codecs are expected to part; for the damaged LZW files they must agree.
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
        TiffCase{"rgb8Jpeg", 3, kRgb, 8, kUint, false, false, COMPRESSION_JPEG, {}},
        TiffCase{"rgba16BigEndian",
                 4,
                 kRgb,
                 16,
                 kUint,
                 false,
                 false,
                 kLzw,
                 {kUnass},
                 Damage::kNone,
                 false,
                 true},
        TiffCase{"greyFloatBigEndianTiled",
                 1,
                 kGrey,
                 32,
                 kFloat,
                 false,
                 true,
                 kZip,
                 {},
                 Damage::kNone,
                 false,
                 true},
        TiffCase{"cut", 3, kRgb, 8, kUint, false, false, kZip, {}, Damage::kCut},
        TiffCase{"scrambled", 3, kRgb, 8, kUint, false, false, kZip, {}, Damage::kScrambled, true},
        TiffCase{"scrambledLzw", 3, kRgb, 8, kUint, false, false, kLzw, {}, Damage::kScrambled},
        TiffCase{"scrambledTiled", 3, kRgb, 16, kUint, false, true, kLzw, {}, Damage::kScrambled}),
    [](const auto& info) { return std::string(info.param.name); });

// Rare kinds, which OpenImageIO converts its own way, stay with it.
class DeclinedTiffFiles : public testing::TestWithParam<TiffCase> {};

// Passing takes both sides: our codec declines the file at opening, and OpenImageIO then reads it
// to the end.
TEST_P(DeclinedTiffFiles, AreLeftToOpenImageIo) {
  fxtest::TempDir dir("tiff");
  const std::string path = dir / "in.tif";
  WriteTiff(path, GetParam(), 37, 29);
  ExpectLeftToOiio(Tiff(), path);
}

// What sets these apart is a palette, a white-is-zero scale, fewer than 8 bits, signed samples or
// separated inks. The cases below 8 bits are the ones that reach the bit packing in WriteTiff.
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

// A file its own codec leaves to OpenImageIO still reads as an image.
TEST(LeftFiles, ReadThroughTheGeneralCodec) {
  // Goes through media::ReadImage instead of a codec picked by hand, so it covers the step from
  // the declining codec to the general one.
  fxtest::TempDir dir("left");
  const std::string tiff = dir / "palette.tif";
  WriteTiff(tiff, {"palette8", 1, PHOTOMETRIC_PALETTE, 8, kUint, false, false, kPlain, {}}, 37, 29);
  const render_host::World world = media::ReadImage(tiff, render_host::Depth::k8, "input");
  EXPECT_EQ(world.width(), 37);
  EXPECT_EQ(media::ReadImageHeader(tiff, "input").format, "tiff");
}

// ---------------------------------------------------------------- OpenEXR

struct ExrChannel {
  // Names carry the meaning in OpenEXR: plain R, G, B, A and Y here, or a layer's prefix in the
  // cases that are left.
  const char* name;
  Imf::PixelType type;
};

enum class ExrLayout { kScanlines, kTiled, kTwoParts, kDeep };

struct ExrCase {
  const char* name;
  std::vector<ExrChannel> channels;
  ExrLayout layout = ExrLayout::kScanlines;
  // Not used for deep files, where WriteExr sets a compression of its own.
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  bool offsetWindow = false;  // a data window apart from the display window
  Damage damage = Damage::kNone;
};

// Builds one plane per channel, describes the planes to OpenEXR in a frame buffer and writes them
// in the layout asked for.
void WriteExr(const std::string& path, const ExrCase& k, int w, int h) {
  Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
  Imath::Box2i data = display;
  // Both corners of a box belong to it. For 37 x 29 this is x from -5 to 31 and y from 7 to 35,
  // the same size as before but reaching outside the display window.
  if (k.offsetWindow) data = Imath::Box2i(Imath::V2i(-5, 7), Imath::V2i(w - 6, h + 6));
  Imf::Header header(display, data);
  header.compression() = k.compression;
  for (const ExrChannel& c : k.channels) header.channels().insert(c.name, Imf::Channel(c.type));
  // Every channel as 4-byte samples (halves in the low half), a plane each.
  const size_t pixels = static_cast<size_t>(w) * h;
  // The slices point into the inner vectors. Those keep their storage when the outer vector grows
  // and moves them, so pointers taken in earlier rounds stay good.
  std::vector<std::vector<uint32_t>> planes;
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < k.channels.size(); ++c) {
    planes.emplace_back(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t v =
          Pattern(static_cast<int>(i % w), static_cast<int>(i / w), static_cast<int>(c));
      if (k.channels[c].type == Imf::HALF) {
        // Values from -0.25 to just under 2.25, stored as the half's bits in the low 16 of the
        // word.
        planes[c][i] = Imath::half(static_cast<float>(v % 5000) / 2000.0f - 0.25f).bits();
      } else if (k.channels[c].type == Imf::FLOAT) {
        const float f = static_cast<float>(v % 100000) / 40000.0f - 0.5f;
        std::memcpy(&planes[c][i], &f, 4);
      } else {
        planes[c][i] = v;
      }
    }
    // OpenEXR finds a pixel by its data window coordinates, so the base is moved back until the
    // window's first corner falls on the plane's first sample. For the window from (-5, 7), 37
    // wide, that is 7 * 37 - 5 = 254 samples, or 1016 bytes.
    char* base = reinterpret_cast<char*>(planes[c].data()) -
                 (static_cast<ptrdiff_t>(data.min.y) * w + data.min.x) * 4;
    frame.insert(k.channels[c].name,
                 Imf::Slice(k.channels[c].type, base, 4, 4 * static_cast<size_t>(w)));
  }
  // Halves are taken as two bytes in a four-byte step: on this machine's
  // byte order the low half comes first.
  switch (k.layout) {
    case ExrLayout::kScanlines: {
      // The file object ends with this block, and its destructor completes the file. The other
      // layouts rely on the same, since Spoil reads the file after the switch.
      Imf::OutputFile out(path.c_str(), header);
      out.setFrameBuffer(frame);
      out.writePixels(h);
      break;
    }
    case ExrLayout::kTiled: {
      // Has to be in the header before the file is created from it. At 37 x 29 there are 3 x 2
      // tiles, and writeTiles takes inclusive ranges.
      header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
      Imf::TiledOutputFile out(path.c_str(), header);
      out.setFrameBuffer(frame);
      out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
      break;
    }
    case ExrLayout::kTwoParts: {
      // The first part is the image; a second, smaller, follows.
      header.setName("beauty");
      // In a multi-part file each part needs a type and a name of its own.
      header.setType(Imf::SCANLINEIMAGE);
      // The display window is shared by all parts and has to be equal in both headers; only the
      // data window is smaller, 4 x 4 pixels.
      Imf::Header second(display, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(3, 3)));
      second.setName("other");
      second.setType(Imf::SCANLINEIMAGE);
      second.channels().insert("Z", Imf::Channel(Imf::FLOAT));
      // The array holds copies, so changes to either header must come before this.
      Imf::Header headers[] = {header, second};
      Imf::MultiPartOutputFile out(path.c_str(), headers, 2);
      Imf::OutputPart first(out, 0);
      first.setFrameBuffer(frame);
      first.writePixels(h);
      std::vector<float> z(16, 1.0f);
      Imf::FrameBuffer zFrame;
      // A row is four floats, hence the step of 16 bytes. The window starts at (0, 0), so the base
      // needs no shift.
      zFrame.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(z.data()), 4, 16));
      Imf::OutputPart other(out, 1);
      other.setFrameBuffer(zFrame);
      other.writePixels(4);
      break;
    }
    case ExrLayout::kDeep: {
      header.setType(Imf::DEEPSCANLINE);
      // OpenEXR does not take ZIP, the default of the cases, for deep scan lines.
      header.compression() = Imf::ZIPS_COMPRESSION;
      Imf::DeepScanLineOutputFile out(path.c_str(), header);
      // No samples anywhere: the file's kind is what matters.
      std::vector<unsigned> counts(pixels, 0);
      Imf::DeepFrameBuffer deep;
      deep.insertSampleCountSlice(
          Imf::Slice(Imf::UINT,
                     reinterpret_cast<char*>(counts.data()) -
                         (static_cast<ptrdiff_t>(data.min.y) * w + data.min.x) * sizeof(unsigned),
                     sizeof(unsigned), sizeof(unsigned) * w));
      // All channels share this one array of null pointers; with every sample count zero, no
      // pointer is ever followed.
      std::vector<void*> pointers(pixels, nullptr);
      for (const ExrChannel& c : k.channels) {
        deep.insert(c.name,
                    Imf::DeepSlice(
                        c.type,
                        reinterpret_cast<char*>(pointers.data()) -
                            (static_cast<ptrdiff_t>(data.min.y) * w + data.min.x) * sizeof(void*),
                        sizeof(void*), sizeof(void*) * w, 4));
      }
      out.setFrameBuffer(deep);
      out.writePixels(h);
      break;
    }
  }
  // Every output object has been destroyed by now, so the file is complete on disk.
  Spoil(path, k.damage);
}

void PrintTo(const ExrCase& c, std::ostream* os) { *os << c.name; }

class ExrFiles : public testing::TestWithParam<ExrCase> {};

TEST_P(ExrFiles, DecodeAsOpenImageIoDid) {
  fxtest::TempDir dir("exr");
  const std::string path = dir / "in.exr";
  WriteExr(path, GetParam(), 37, 29);
  ExpectSameAsOiio(Exr(), path);
}

// `kFloat` is already taken by the TIFF constants in this namespace.
constexpr Imf::PixelType kHalf = Imf::HALF, kFloatExr = Imf::FLOAT;

// Lossy compression such as PXR24 does no harm, as two readers of the same file are compared and
// not the values written. For the deep file our codec must fail by itself; leaving it to
// OpenImageIO would not pass.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExrFiles,
    testing::Values(
        ExrCase{"rgbaHalf", {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}}},
        ExrCase{"rgbHalfPiz",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}},
                ExrLayout::kScanlines,
                Imf::PIZ_COMPRESSION},
        ExrCase{"rgbaFloat",
                {{"R", kFloatExr}, {"G", kFloatExr}, {"B", kFloatExr}, {"A", kFloatExr}},
                ExrLayout::kScanlines,
                Imf::NO_COMPRESSION},
        ExrCase{"rgbaMixed",
                {{"R", kFloatExr}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}},
                ExrLayout::kScanlines,
                Imf::PXR24_COMPRESSION},
        ExrCase{"y", {{"Y", kHalf}}},
        ExrCase{"ya", {{"Y", kHalf}, {"A", kHalf}}, ExrLayout::kScanlines, Imf::RLE_COMPRESSION},
        ExrCase{"dataWindow",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}},
                ExrLayout::kScanlines,
                Imf::ZIPS_COMPRESSION,
                true},
        ExrCase{"tiled",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}},
                ExrLayout::kTiled,
                Imf::ZIP_COMPRESSION,
                true},
        ExrCase{"twoParts",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}},
                ExrLayout::kTwoParts},
        ExrCase{"cut",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}},
                ExrLayout::kScanlines,
                Imf::ZIP_COMPRESSION,
                false,
                Damage::kCut},
        ExrCase{"scrambled",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}},
                ExrLayout::kScanlines,
                Imf::PIZ_COMPRESSION,
                false,
                Damage::kScrambled},
        ExrCase{"cutTiled",
                {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}},
                ExrLayout::kTiled,
                Imf::ZIP_COMPRESSION,
                false,
                Damage::kCut},
        // Neither reads deep data as rows.
        ExrCase{
            "deep", {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}}, ExrLayout::kDeep}),
    [](const auto& info) { return std::string(info.param.name); });

class LeftExrFiles : public testing::TestWithParam<ExrCase> {};

// Checks the codecs directly first, then the path a caller takes, where media::ReadImage has to
// end up with the general codec.
TEST_P(LeftExrFiles, AreLeftToOpenImageIo) {
  fxtest::TempDir dir("exr");
  const std::string path = dir / "in.exr";
  WriteExr(path, GetParam(), 37, 29);
  ExpectLeftToOiio(Exr(), path);
  const render_host::World world = media::ReadImage(path, render_host::Depth::k16, "input");
  EXPECT_EQ(world.height(), 29);
}

// Layered names, a channel beyond RGBA, integer samples and alpha without colour are what our
// codec declines.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LeftExrFiles,
    testing::Values(
        ExrCase{"layers", {{"diffuse.R", kHalf}, {"diffuse.G", kHalf}, {"diffuse.B", kHalf}}},
        ExrCase{"extraChannel", {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"Z", kFloatExr}}},
        ExrCase{"uint", {{"R", Imf::UINT}, {"G", Imf::UINT}, {"B", Imf::UINT}}},
        ExrCase{"alphaOnly", {{"A", kHalf}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- writing

struct WriteCase {
  const char* name;
  // A function and not a codec, so that the module is loaded when the test runs.
  const media::ImageCodec& (*codec)();
  // Passed to the codec in the layout, and also decides which option the compression text goes
  // into.
  const char* format;
  int channels;
  SampleType type;
  int alphaChannel;
  bool premultiplied;
  // For JPEG this is the quality as a number.
  std::string compression;  // the format's --compression text
};

// Rows of the layout's samples, the values moving over their range.
std::vector<uint8_t> Rows(const media::WriteLayout& layout) {
  // Counts samples, not pixels or bytes. In a layout 203 wide with 4 channels, sample 1000 is
  // pixel 250, so x 47, y 1, channel 0.
  const size_t count = static_cast<size_t>(layout.width) * layout.height * layout.channels;
  std::vector<uint8_t> rows(count * SampleBytes(layout.type));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = Pattern(static_cast<int>(i / layout.channels % layout.width),
                               static_cast<int>(i / layout.channels / layout.width),
                               static_cast<int>(i % layout.channels));
    if (layout.type == SampleType::kUint8) {
      rows[i] = static_cast<uint8_t>(v);
    } else if (layout.type == SampleType::kUint16) {
      const uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(&rows[2 * i], &s, 2);
    } else {
      // The one other type the cases use is the half. Dividing by 1024 a remainder of at most 1024
      // gives 0 to 1, both ends included.
      const uint16_t s = Imath::half(static_cast<float>(v % 1025) / 1024.0f).bits();
      std::memcpy(&rows[2 * i], &s, 2);
    }
  }
  return rows;
}

// Writes `rows` through `codec` into `path`, in bands of 48 rows: bands
// that end inside a TIFF's strips of 32.
void WriteThrough(const media::ImageCodec& codec, const media::WriteLayout& layout,
                  const std::vector<uint8_t>& rows, const std::string& path) {
  // The caller owns the descriptor: the codec writes through it, and it is closed here after
  // Finish.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  std::string error;
  auto out = codec.Create(layout, fd, path, error);
  ASSERT_TRUE(out) << error;
  const size_t row = static_cast<size_t>(layout.width) * layout.channels * SampleBytes(layout.type);
  // 150 rows go out as 48, 48, 48 and 6, so a writer must carry the rows of an unfinished strip
  // from one call to the next.
  for (int y0 = 0; y0 < layout.height; y0 += 48) {
    const int y1 = std::min(layout.height, y0 + 48);
    ASSERT_TRUE(out->WriteRows(y0, y1, &rows[row * y0])) << out->error();
  }
  // Finish completes the file, so a write that failed late can still show up here or in
  // fileFailure.
  EXPECT_TRUE(out->Finish()) << out->error();
  EXPECT_EQ(out->fileFailure(), 0);
  ::close(fd);
}

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WrittenFiles : public testing::TestWithParam<WriteCase> {};

// The same rows are written by our codec and by the OpenImageIO module, and both files are read by
// one reader, so a difference can only come from the writers.
TEST_P(WrittenFiles, ReadBackAsOpenImageIosOwn) {
  const WriteCase& k = GetParam();
  media::WriteLayout layout;
  layout.format = k.format;
  layout.width = 203, layout.height = 150;  // more than two bands, the last short
  layout.channels = k.channels;
  layout.type = k.type;
  layout.alphaChannel = k.alphaChannel;
  layout.premultiplied = k.premultiplied;
  // Only the option of the case's own format is set; the others keep their defaults.
  if (std::string(k.format) == "tiff") layout.options.tiffCompression = k.compression;
  if (std::string(k.format) == "openexr") layout.options.exrCompression = k.compression;
  if (std::string(k.format) == "jpeg") layout.options.jpegQuality = std::stoi(k.compression);
  const std::vector<uint8_t> rows = Rows(layout);
  fxtest::TempDir dir("written");
  // The names have no extension: the layout names the format for writing, and reading has to go by
  // content.
  const std::string ours = dir / "ours", theirs = dir / "theirs";
  WriteThrough(k.codec(), layout, rows, ours);
  WriteThrough(Oiio(), layout, rows, theirs);
  const Decoded mine = Read(Oiio(), ours), reference = Read(Oiio(), theirs);
  ASSERT_TRUE(mine.ok) << mine.error;
  ASSERT_TRUE(reference.ok) << reference.error;
  // Samples must match to the byte even for JPEG, so both encoders have to make the same lossy
  // choices, not just similar pictures.
  ExpectSameDecoding(mine, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WrittenFiles,
    testing::Values(
        WriteCase{"jpeg95", Jpeg, "jpeg", 3, SampleType::kUint8, -1, false, "95"},
        WriteCase{"jpeg30", Jpeg, "jpeg", 3, SampleType::kUint8, -1, false, "30"},
        WriteCase{"jpeg100", Jpeg, "jpeg", 3, SampleType::kUint8, -1, false, "100"},
        WriteCase{"tiffRgba8Zip", Tiff, "tiff", 4, SampleType::kUint8, 3, false, "zip"},
        WriteCase{"tiffRgb16Lzw", Tiff, "tiff", 3, SampleType::kUint16, -1, false, "lzw"},
        WriteCase{"tiffGrey8None", Tiff, "tiff", 1, SampleType::kUint8, -1, false, "none"},
        WriteCase{"tiffGreyAlpha16Zip9", Tiff, "tiff", 2, SampleType::kUint16, 1, false, "zip:9"},
        WriteCase{"exrZip", Exr, "openexr", 4, SampleType::kHalf, 3, true, "zip"},
        WriteCase{"exrPiz", Exr, "openexr", 4, SampleType::kHalf, 3, true, "piz"},
        WriteCase{"exrZips1", Exr, "openexr", 4, SampleType::kHalf, 3, true, "zips:1"},
        WriteCase{"exrPxr24", Exr, "openexr", 4, SampleType::kHalf, 3, true, "pxr24"}),
    [](const auto& info) { return std::string(info.param.name); });

// Strips are deflated on threads of their own and written in order: the
// file is the same bytes on any number of threads.
TEST(TiffWriting, SameBytesOnAnyThreadCount) {
  media::WriteLayout layout;
  layout.format = "tiff";
  // 997 rows are 31 strips of 32 and one of 5, enough to keep 16 threads busy at once.
  layout.width = 301, layout.height = 997;  // strips of 32 rows, the last short
  layout.channels = 3;
  layout.type = SampleType::kUint16;
  const std::vector<uint8_t> rows = Rows(layout);
  fxtest::TempDir dir("threads");
  std::vector<char> first;
  for (int threads : {1, 2, 7, 16}) {
    // The codec is one object for the whole process, so this setting lasts beyond the loop and is
    // put back to 0 at the end.
    Tiff().SetThreads(threads);
    const std::string path = dir / ("t" + std::to_string(threads));
    WriteThrough(Tiff(), layout, rows, path);
    // The single-threaded file is the reference for all later counts.
    if (first.empty()) first = Bytes(path);
    EXPECT_TRUE(Bytes(path) == first) << threads << " threads";
  }
  Tiff().SetThreads(0);
}

// One pixel in each format, written by our codec, reads back through both.
TEST(TinyFiles, OnePixelRoundTrips) {
  struct Tiny {
    const media::ImageCodec& (*codec)();
    const char* format;
    int channels;
    SampleType type;
    int alpha;
  };
  const Tiny tiny[] = {{Jpeg, "jpeg", 3, SampleType::kUint8, -1},
                       {Tiff, "tiff", 2, SampleType::kUint16, 1},
                       {Exr, "openexr", 4, SampleType::kHalf, 3}};
  fxtest::TempDir dir("tiny");
  for (const Tiny& t : tiny) {
    media::WriteLayout layout;
    layout.format = t.format;
    // The smallest image there is: one short strip in TIFF, one partly used block in JPEG.
    layout.width = layout.height = 1;
    layout.channels = t.channels;
    layout.type = t.type;
    layout.alphaChannel = t.alpha;
    // Of these three only the OpenEXR case uses halves, so it alone is premultiplied; the TIFF
    // alpha is written unassociated.
    layout.premultiplied = t.type == SampleType::kHalf;
    const std::string path = dir / t.format;
    WriteThrough(t.codec(), layout, Rows(layout), path);
    SCOPED_TRACE(t.format);
    // Compares the two readers with each other and not with the pixel written, which JPEG need not
    // keep exactly.
    ExpectSameAsOiio(t.codec(), path);
  }
}

}  // namespace
