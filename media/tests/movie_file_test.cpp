// Movies through FFmpeg's libraries: lossless codecs give back every frame
// exactly and in its place, delivery codecs keep each frame recognisable,
// and every refusal names the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/messages.h"
#include "media/movie_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using media::MovieReader;
using media::MovieSettings;
using media::MovieWriter;

namespace {

using fxtest::TempDir;

// Frame `k` of a test movie: every channel a different pattern of x, y and
// k, so that a frame out of place, a swapped channel or a lost alpha shows.
render_host::World NumberedFrame(int k, render_host::Depth depth, int w = 34, int h = 20) {
  render_host::World world(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = (x * 7 + k * 31) & 255, g = (y * 13 + k) & 255, b = (x ^ y) & 255,
                a = (x + y * 3 + k * 5) & 255;
      if (depth == render_host::Depth::k8) {
        world.At8(x, y) = {static_cast<uint8_t>(a), static_cast<uint8_t>(r),
                           static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
      } else {
        // Values between the 8-bit steps too, up to the world's 32768.
        auto v = [](int c, int extra) { return static_cast<uint16_t>(c * 128 + extra); };
        world.At16(x, y) = {v(a, x), v(r, y), v(g, k), v(b, 127)};
      }
    }
  }
  return world;
}

// The frame number a flat grey frame carries, from its mean red.
int GreyLevel(const render_host::World& world) {
  long sum = 0;
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) sum += world.At8(x, y).red;
  }
  return static_cast<int>(sum / (static_cast<long>(world.width()) * world.height()));
}

std::string ErrorOf(auto body) {
  try {
    body();
  } catch (const core::ToolError& e) {
    return std::to_string(e.exitCode()) + " " + e.what();
  }
  return "no error";
}

struct LosslessCase {
  const char* name;
  const char* file;
  const char* codec;  // nullptr: the container's default
  render_host::Depth depth;
};

class Lossless : public testing::TestWithParam<LosslessCase> {};

TEST_P(Lossless, EveryFrameComesBackExactlyAndInItsPlace) {
  const LosslessCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / c.file;
  constexpr int kFrames = 5;
  {
    MovieSettings settings;
    if (c.codec) settings.codec = c.codec;
    MovieWriter writer(path, path, settings);
    for (int k = 1; k <= kFrames; ++k) writer.Write(NumberedFrame(k, c.depth));
    writer.Finish();
  }
  MovieReader reader(path, "input");
  EXPECT_EQ(reader.width(), 34);
  EXPECT_EQ(reader.height(), 20);
  EXPECT_TRUE(reader.hasAlpha());
  EXPECT_EQ(reader.deep(), c.depth == render_host::Depth::k16);
  EXPECT_EQ(reader.FrameCount(), kFrames);
  // In order, then back to an earlier frame, which decodes from the start.
  for (int k : {1, 2, 4, 5, 3}) {
    EXPECT_TRUE(reader.Frame(k, c.depth) == NumberedFrame(k, c.depth)) << "frame " << k;
  }
  EXPECT_EQ(ErrorOf([&] { reader.Frame(6, c.depth); }),
            "1 input '" + path + "': the movie has 5 frames; there is no frame 6");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Lossless,
    testing::Values(LosslessCase{"Ffv1Mkv8", "m.mkv", nullptr, render_host::Depth::k8},
                    LosslessCase{"Ffv1Mkv16", "m.mkv", nullptr, render_host::Depth::k16},
                    LosslessCase{"PngMov8", "m.mov", nullptr, render_host::Depth::k8},
                    LosslessCase{"PngMov16", "m.mov", nullptr, render_host::Depth::k16},
                    LosslessCase{"QtrleMov8", "m.mov", "qtrle", render_host::Depth::k8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lossless, SixteenBitFramesReadIntoEightBitWorldsRoundToTheNearestStep) {
  TempDir dir;
  const std::string path = dir / "deep.mkv";
  MovieWriter writer(path, path, {});
  writer.Write(NumberedFrame(1, render_host::Depth::k16));
  writer.Finish();
  MovieReader reader(path, "input");
  EXPECT_TRUE(reader.Frame(1, render_host::Depth::k8) ==
              NumberedFrame(1, render_host::Depth::k16).ConvertedTo(render_host::Depth::k8));
}

// H.264 and VP9 are lossy: each frame must still be the one written at its
// place (flat frames of distinct greys), at odd sizes too, which 4:2:0
// holds with the last column repeated.
TEST(Delivery, FramesKeepTheirPlaceAndTheirLevel) {
  for (const char* file : {"d.mp4", "d.webm"}) {
    for (int w : {32, 33}) {
      TempDir dir;
      const std::string path = dir / file;
      try {
        MovieWriter writer(path, path, {});
        for (int k = 1; k <= 8; ++k) {
          render_host::World frame(w, 18, render_host::Depth::k8);
          const auto level = static_cast<uint8_t>(k * 25);
          frame.Fill({255, level, level, level});
          writer.Write(frame);
        }
        writer.Finish();
      } catch (const core::ToolError& e) {
        if (e.exitCode() == core::kExitFailure) GTEST_SKIP() << e.what();  // no encoder
        throw;
      }
      MovieReader reader(path, "input");
      EXPECT_EQ(reader.width(), (w + 1) & ~1);
      EXPECT_EQ(reader.FrameCount(), 8) << file;
      for (int k = 1; k <= 8; ++k) {
        EXPECT_NEAR(GreyLevel(reader.Frame(k, render_host::Depth::k8)), k * 25, 3)
            << file << " " << k;
      }
    }
  }
}

TEST(MovieErrors, NameTheFileAndTheProblem) {
  TempDir dir;
  const std::string text = dir / "text.mp4";
  std::ofstream(text) << "not a movie";
  EXPECT_EQ(ErrorOf([&] { MovieReader(dir / "gone.mkv", "input"); }),
            "1 input '" + dir / "gone.mkv" + "': no such file");
  EXPECT_EQ(ErrorOf([&] {
              MovieReader(text, "layer");
            }).rfind("1 layer '" + text + "': not a movie that can be read (", 0),
            0u);
  const std::string out = dir / "o.mkv";
  MovieSettings unknown;
  unknown.codec = "nosuchcodec";
  EXPECT_EQ(ErrorOf([&] { MovieWriter(out, out, unknown); }),
            "2 output '" + out +
                "': --codec 'nosuchcodec': no such encoder in this FFmpeg (`ffmpeg -encoders` "
                "lists them)");
  MovieSettings misplaced;
  misplaced.codec = "qtrle";
  const std::string webm = dir / "o.webm";
  EXPECT_EQ(ErrorOf([&] { MovieWriter(webm, webm, misplaced); }),
            "2 output '" + webm + "': the qtrle encoder cannot write into .webm files");
  // A frame of another size than the first.
  MovieWriter writer(out, out, {});
  writer.Write(render_host::World(8, 8, render_host::Depth::k8));
  EXPECT_EQ(ErrorOf([&] { writer.Write(render_host::World(9, 8, render_host::Depth::k8)); }),
            "1 output '" + out + "': frame 2 is 9 x 8 pixels, the movie's frames 8 x 8");
}

}  // namespace
