// Movies made by ffmpeg through `fxhost render` with a copying plug-in, and
// what ffprobe and ffmpeg then find in the outputs: the rate, the audio, the
// colours, the delivery profiles and the movies that lie.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using fxtest::Result;
using fxtest::ShellQuote;

const std::string kModule = FXHOST_TEST_MODULE;  // copies its input

// Programs are run with the test's own folder as their working directory, so the tests name clips
// and outputs by bare file name. Checks made in the test process itself, such as fs::exists and
// mkfifo, need the full path from P.
class Movies : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return (dir / name).string(); }

  // Goes through a shell because some commands below use pipes, redirection and arithmetic. File
  // names put into a command must be quoted or plain words.
  Result Sh(const std::string& command) const {
    return fxtest::RunShell(command, {.dir = dir, .hangSeconds = 120});
  }
  // ffmpeg making a clip in the test's folder.
  void Make(const std::string& args) const {
    const Result r = Sh("ffmpeg -v error -y " + args);
    // ASSERT needs a function returning void and leaves only Make when it fails. The calling test
    // runs on and then fails on the clip that is not there.
    ASSERT_EQ(r.code, 0) << args << "\n" << r.err;
  }
  // fxhost render with the copying module, not quiet: the per-frame lines
  // and the closing line are on stderr.
  Result Render(const std::vector<std::string>& args) const {
    // The module comes first and the caller's arguments follow in their order. FXHOST_PLUGIN_PATH
    // is removed from the environment so that the developer's own setting cannot change the
    // outcome.
    std::vector<std::string> argv{FXHOST_EXE, "render", kModule};
    argv.insert(argv.end(), args.begin(), args.end());
    return fxtest::RunProgram(
        argv, {.dir = dir, .unsetEnv = {"FXHOST_PLUGIN_PATH"}, .timeoutSeconds = 60});
  }
  // ffprobe's values, "key=value|key=value", for `select` (v or a).
  std::string Probe(const std::string& file, const std::string& select,
                    const std::string& entries) const {
    // p=0 drops the section name that the compact writer would print before the values. The file
    // name is quoted, but select and entries go into the command as they are.
    const Result r = Sh("ffprobe -v error -select_streams " + select + " -show_entries " + entries +
                        " -of compact=p=0 " + ShellQuote(file));
    // EXPECT rather than ASSERT, since gtest's fatal checks cannot be used in a function that
    // returns a value. The same holds for Rgb and Samples.
    EXPECT_EQ(r.code, 0) << r.err;
    // ffprobe ends its line with a newline, cut here so that callers can compare whole strings.
    // With no stream of the selected kind the result is empty, which the --no-audio check relies
    // on.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Asks for the stream's duration and for the DURATION tag in one call and prefers the tag,
  // because the plain field may read N/A beside it.
  double Seconds(const std::string& file, const std::string& select) const {
    const std::string d = Probe(file, select, "stream=duration:stream_tags=DURATION");
    // Matroska keeps the length in a tag: "duration=N/A|tag:DURATION=00:00:01.001000000".
    const size_t tag = d.find("tag:DURATION=");
    if (tag != std::string::npos) {
      int h = 0, m = 0;
      double s = 0;
      // 13 is the length of "tag:DURATION=", so parsing starts at the hours: 00:00:03.003000000
      // gives 0, 0 and 3.003.
      std::sscanf(d.c_str() + tag + 13, "%d:%d:%lf", &h, &m, &s);
      return h * 3600.0 + m * 60.0 + s;
    }
    // Without a tag the text is like "duration=3.003000" and the number starts after the equals
    // sign. If there is no equals sign, npos + 1 wraps to 0 and atof reads from the start, which
    // gives 0 for an empty string.
    return std::atof(d.c_str() + d.find('=') + 1);
  }
  // The first frame as RGB bytes, as ffmpeg converts it.
  std::vector<uint8_t> Rgb(const std::string& file) const {
    // rgb24 is three bytes a pixel in the order red, green, blue, rows from the top without
    // padding, so the first three bytes are the top left pixel.
    const Result r =
        Sh("ffmpeg -v error -i " + ShellQuote(file) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    EXPECT_EQ(r.code, 0) << r.err;
    return {r.out.begin(), r.out.end()};
  }
  // The first audio stream as mono 16-bit samples at 48 kHz.
  std::vector<int16_t> Samples(const std::string& file) const {
    // At a fixed 48 kHz and one channel, a sample's index divided by 48000 is its time in seconds,
    // whatever the codec or layout of the stream.
    const Result r =
        Sh("ffmpeg -v error -i " + ShellQuote(file) + " -map 0:a:0 -f s16le -ac 1 -ar 48000 -");
    EXPECT_EQ(r.code, 0) << r.err;
    // Two bytes make one sample. The bytes are copied as they stand, so s16le matches int16_t on a
    // little-endian host.
    std::vector<int16_t> samples(r.out.size() / 2);
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
  }

  // dir is initialised from temp, so temp must stay declared before it.
  const fxtest::TempDir temp{"fxhost_movies"};
  const fs::path dir = temp.path();
};

// The largest difference between bytes at the same place. Unequal sizes are recorded as a failure,
// and the common part is still compared; without that check an empty image would count as equal
// with 0.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    most = std::max(most, std::abs(a[i] - b[i]));
  // The bytes are promoted to int before the subtraction, so 10 - 20 is -10 and counts as 10
  // instead of wrapping round.
  return most;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Rate

TEST_F(Movies, OutputTakesTheInputsRateUnlessFpsSays) {
  // Three seconds at 30000/1001 come to 90 frames, which last 90 * 1001 / 30000 = 3.003 s. With
  // --fps 24 the same 90 frames are kept and only timed anew: 90 / 24 = 3.75 s.
  Make("-f lavfi -i testsrc2=size=64x48:rate=30000/1001:duration=3 -c:v ffv1 in.mkv");
  struct Case {
    std::vector<std::string> args;
    const char* rate;
    double seconds;
    const char* closing;
  } cases[] = {
      {{"-o", "own.mkv"}, "30000/1001", 3.003, "wrote own.mkv (90 frames, 3.00 s at 29.970 fps)"},
      {{"-o", "own.mp4"}, "30000/1001", 3.003, "wrote own.mp4 (90 frames, 3.00 s at 29.970 fps)"},
      {{"-o", "set.mkv", "--fps", "24"},
       "24/1",
       3.75,
       "wrote set.mkv (90 frames, 3.75 s at 24 fps)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-i", "in.mkv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Render(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Each case begins with "-o" and its name, so args[1] is the output file. A new case has to
    // keep that order.
    const std::string& out = c.args[1];
    EXPECT_EQ(Probe(out, "v", "stream=r_frame_rate"), std::string("r_frame_rate=") + c.rate);
    // The 0.02 s allowed is less than one frame at either rate (0.033 s and 0.042 s), so a lost or
    // doubled frame shows.
    EXPECT_NEAR(Seconds(out, "v"), c.seconds, 0.02) << out;
    EXPECT_EQ(Count(r.err, c.closing), 1u) << r.err;
  }
}

TEST_F(Movies, VariableRateKeepsEachFramesTimestamp) {
  // Ten frames 40 ms apart, then ten 80 ms apart.
  Make(
      "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 20 "
      "-vf \"setpts='(if(lt(N,10),N*0.04,0.4+(N-10)*0.08))/TB'\" -fps_mode vfr -c:v ffv1 "
      "vfr.mkv");
  // Packets are listed in the order they are stored, which for a codec with reordered frames is
  // not the order they are shown in. Sorting the times numerically puts frame i at index i.
  const auto times = [&](const std::string& file) {
    const Result r =
        Sh("ffprobe -v error -select_streams v -show_entries packet=pts_time "
           "-of csv=p=0 " +
           file + " | sort -g");
    std::vector<double> t;
    std::istringstream lines(r.out);
    for (double x; lines >> x;) t.push_back(x);
    return t;
  };
  const std::vector<double> in = times("vfr.mkv");
  ASSERT_EQ(in.size(), 20u);
  // Makes sure the clip itself has a variable rate. Had ffmpeg evened out the gaps, the comparison
  // below would pass without testing anything.
  ASSERT_NEAR(in[19] - in[18], 0.08, 0.002);
  for (const char* out : {"vfr_out.mkv", "vfr_out.mp4"}) {
    const Result r = Render({"-i", "vfr.mkv", "-o", out, "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<double> got = times(out);
    ASSERT_EQ(got.size(), in.size()) << out;
    for (size_t i = 0; i < in.size(); ++i) {
      // Times are taken from each file's first frame, so a constant start offset in a container
      // does not count. 2 ms leaves room for rounded timestamps and is far below the 40 ms between
      // the closest frames.
      EXPECT_NEAR(got[i] - got[0], in[i] - in[0], 0.002) << out << " frame " << i + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Audio

// The audio is silent but for a 20 ms tone at 1.5 s of the input: where it
// starts in an output tells where the output's sound came from.
TEST_F(Movies, AudioGoesAlongInSyncCutToTheFramesRendered) {
  // The tone swings to half of full scale, about 16000 in 16 bits, so the threshold of 3000 below
  // is crossed within its first few samples and stays clear of codec noise in the silence.
  Make(
      "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i "
      "\"aevalsrc='if(between(t,1.5,1.52),0.5*sin(2*PI*1000*t),0)':s=48000:d=2\" "
      "-c:v ffv1 -c:a pcm_s16le pcm.mkv");
  Make("-i pcm.mkv -c:v libx264 -pix_fmt yuv420p -c:a aac aac.mp4");
  struct Case {
    const char* input;
    const char* output;
    const char* frames;
    const char* codec;
    double tone;       // where the tone starts, seconds into the output
    double tolerance;  // half a copied packet, or the encoder's smear
  } cases[] = {
      {"pcm.mkv", "copy.mkv", "26-50", "pcm_s16le", 0.5, 0.012},  // copied
      {"pcm.mkv", "recoded.mp4", "26-50", "aac", 0.5, 0.003},     // .mp4 takes no PCM: AAC
      {"aac.mp4", "copy.mov", "1-50", "aac", 1.5, 0.012},         // copied, whole
      {"aac.mp4", "opus.webm", "31-50", "opus", 0.3, 0.003},      // .webm takes no AAC: Opus
  };
  // Frames count from 1 at 25 a second, so a range starting at frame n begins (n - 1) / 25 s into
  // the input. 26-50 begins at 1.0 s and puts the tone at 0.5 s; 31-50 begins at 1.2 s and puts it
  // at 0.3 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    const Result r = Render({"-i", c.input, "-o", c.output, "--frames", c.frames, "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Recoding the sound to suit the container passes without a message, unlike losing it, which
    // is checked at the end of this test.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Probe(c.output, "a", "stream=codec_name"), std::string("codec_name=") + c.codec);
    const std::vector<int16_t> samples = Samples(c.output);
    int first = 0, last = 0;
    std::sscanf(c.frames, "%d-%d", &first, &last);
    // The sound must be cut at the end as well: 26-50 is 25 frames or 1.0 s, 31-50 is 20 frames or
    // 0.8 s.
    EXPECT_NEAR(samples.size() / 48000.0, (last - first + 1) / 25.0, 0.025);
    const auto loud =
        std::find_if(samples.begin(), samples.end(), [](int16_t v) { return std::abs(v) > 3000; });
    ASSERT_NE(loud, samples.end());
    EXPECT_NEAR((loud - samples.begin()) / 48000.0, c.tone, c.tolerance);
  }
  // Left out when asked; a still from the movie says once that it is lost.
  Result r = Render({"-i", "pcm.mkv", "-o", "silent.mkv", "--no-audio", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Probe("silent.mkv", "a", "stream=codec_name"), "");
  r = Render({"-i", "pcm.mkv", "-o", "f_%04d.png", "--frames", "1-3", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.err, "input 'pcm.mkv': its audio is not kept: the output is images"), 1u)
      << r.err;
}

// ---------------------------------------------------------------------------
// Colour

// YUV clips (FFV1 4:4:4, lossless, and an H.264 4:2:0 one): fxhost sees the
// pixels ffmpeg sees, tags honoured, untagged ones as BT.601 limited range at
// HD too.
TEST_F(Movies, YuvIsReadAsFfmpegReadsIt) {
  const std::string src = "-f lavfi -i testsrc2=size=1280x720 -frames:v 1 ";
  const std::string ffv1 = " -c:v ffv1 -pix_fmt yuv444p ";
  Make(src + ffv1 + "untagged.mkv");
  Make(src + "-c:v libx264 -pix_fmt yuv420p untagged420.mp4");
  // The scale filter converts the pixels with the named matrix, while -colorspace marks the stream
  // with it. Both are needed for a clip whose tag tells the truth about its pixels.
  Make(src + "-vf scale=out_color_matrix=bt709 -colorspace bt709" + ffv1 + "bt709.mkv");
  Make(src + "-vf scale=out_color_matrix=bt2020 -colorspace bt2020nc" + ffv1 + "bt2020.mkv");
  Make(src + "-vf scale=out_range=pc -color_range pc" + ffv1 + "pc.mkv");
  // The same pixels without their tags, and the user saying what they are.
  Make(src + "-vf scale=out_color_matrix=bt709" + ffv1 + "bt709_untagged.mkv");
  Make(src + "-vf scale=out_range=pc" + ffv1 + "pc_untagged.mkv");
  struct Case {
    const char* clip;
    std::vector<std::string> args;
    const char* reference;  // what ffmpeg makes of a tagged clip of the same pixels
    bool same;
  } cases[] = {
      {"untagged.mkv", {}, "untagged.mkv", true},
      {"untagged420.mp4", {}, "untagged420.mp4", true},  // ffmpeg's chroma too
      {"bt709.mkv", {}, "bt709.mkv", true},
      {"bt2020.mkv", {}, "bt2020.mkv", true},
      {"pc.mkv", {}, "pc.mkv", true},
      {"bt709_untagged.mkv", {}, "bt709.mkv", false},
      {"bt709_untagged.mkv", {"--input-colorspace", "bt709"}, "bt709.mkv", true},
      {"pc_untagged.mkv", {"--input-range", "pc"}, "pc.mkv", true},
      // The user's word over a tag.
      {"bt709.mkv", {"--input-colorspace", "bt601"}, "bt709.mkv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + (c.args.empty() ? "" : " " + c.args[1]));
    // Each case writes seen.png again, so the exit code must be asserted before the comparison, or
    // a failed render would be judged by the picture of the case before.
    std::vector<std::string> args{"-i", c.clip, "-o", "seen.png", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Render(args);
    ASSERT_EQ(r.code, 0) << r.err;
    if (c.same) {
      EXPECT_EQ(MaxDifference(Rgb("seen.png"), Rgb(c.reference)), 0);
    } else {
      // More than 8 levels is beyond rounding, so the wrong matrix was really applied. These cases
      // prove that the test picture can tell the matrices apart; without them an ignored flag
      // could go unnoticed.
      EXPECT_GT(MaxDifference(Rgb("seen.png"), Rgb(c.reference)), 8);
    }
  }
  for (const auto& [flag, text, message] :
       {std::tuple{"--input-colorspace", "bt999", "the colour space is bt601, bt709 or bt2020"},
        std::tuple{"--input-range", "full", "the range is tv or pc"}}) {
    // Exit code 2 stands for a refused argument here, while the unreadable and oversized movies
    // further down end with 1.
    const Result r = Render({"-i", "untagged.mkv", "-o", "x.png", flag, text});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(std::string(flag) + " '" + text + "': " + message), std::string::npos)
        << r.err;
  }
}

TEST_F(Movies, UntaggedHdRedStaysRedAndARoundTripThroughYuvKeepsWithinTwoLevels) {
  Make(
      "-f lavfi -i color=c=0xFD0000:size=1280x720:rate=25 -frames:v 1 -c:v libx264 "
      "-pix_fmt yuv420p red.mp4");
  // The clip must carry no colour space tag, otherwise the default for untagged HD would not be
  // put to the test.
  ASSERT_EQ(Probe("red.mp4", "v", "stream=color_space"), "color_space=unknown");
  Result r = Render({"-i", "red.mp4", "-o", "red.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> red = Rgb("red.png");
  ASSERT_GE(red.size(), 3u);
  // 0xFD is 253. Had the BT.601 pixels been decoded as BT.709, green would come out near 25 and
  // red at 255, so the limit of 2 on green catches the wrong matrix.
  EXPECT_NEAR(red[0], 253, 2);
  EXPECT_LE(red[1], 2);
  EXPECT_LE(red[2], 2);

  // Written as BT.709 limited range 4:4:4 (v308 codes it losslessly), tagged
  // so, and read back by its tags.
  Make("-f lavfi -i testsrc2=size=320x240 -frames:v 1 card.png");
  r = Render({"-i", "card.png", "-o", "yuv.mov", "--codec", "v308", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  // ffprobe prints the fields in its own order and not in the order asked for, which is why the
  // transfer stands before the primaries here.
  EXPECT_EQ(Probe("yuv.mov", "v", "stream=pix_fmt,color_space,color_primaries,color_transfer"),
            "pix_fmt=yuv444p|color_space=bt709|color_transfer=bt709|color_primaries=bt709");
  r = Render({"-i", "yuv.mov", "-o", "back.png", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Limited range has 219 steps of luma for 255 of RGB, so an 8-bit round trip cannot be exact.
  EXPECT_LE(MaxDifference(Rgb("back.png"), Rgb("card.png")), 2);
}

// ---------------------------------------------------------------------------
// Delivery

TEST_F(Movies, DeliveryContainersGetWhatPlayersTakeLosslessOnesKeepTheirs) {
  Make("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v ffv1 even.mkv");
  Make("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -vf scale=65:49 -c:v ffv1 odd.mkv");
  struct Case {
    const char* input;
    const char* output;
    const char* codec;  // --codec, or null
    const char* probed;
  } cases[] = {
      {"even.mkv", "h264.mp4", nullptr,
       "codec_name=h264|profile=High|width=64|height=48|pix_fmt=yuv420p|color_range=tv|"
       "color_space=bt709"},
      {"even.mkv", "h264.mov", "libx264",
       "codec_name=h264|profile=High|width=64|height=48|pix_fmt=yuv420p|color_range=tv|"
       "color_space=bt709"},
      {"even.mkv", "hevc.mp4", "libx265",
       "codec_name=hevc|profile=Main|width=64|height=48|pix_fmt=yuv420p|color_range=tv|"
       "color_space=bt709"},
      {"even.mkv", "vp9.webm", nullptr,
       "codec_name=vp9|profile=Profile 0|width=64|height=48|pix_fmt=yuv420p|color_range=tv|"
       "color_space=bt709"},
      // Odd sides: the last column and row again.
      {"odd.mkv", "odd.mp4", nullptr,
       "codec_name=h264|profile=High|width=66|height=50|pix_fmt=yuv420p|color_range=tv|"
       "color_space=bt709"},
      {"odd.mkv", "odd.webm", nullptr,
       "codec_name=vp9|profile=Profile 0|width=66|height=50|pix_fmt=yuv420p|color_range=tv|"
       "color_space=bt709"},
      // Lossless: RGB as before, tagged as such, any size.
      {"odd.mkv", "ffv1.mkv", nullptr,
       "codec_name=ffv1|width=65|height=49|pix_fmt=bgra|color_range=pc|color_space=gbr"},
      {"odd.mkv", "png.mov", nullptr,
       "codec_name=png|width=65|height=49|pix_fmt=rgba|color_range=pc|color_space=gbr"},
      {"odd.mkv", "qtrle.mov", "qtrle",
       "codec_name=qtrle|width=65|height=49|pix_fmt=argb|color_space=gbr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args{"-i", c.input, "-o", c.output, "-q"};
    // A null codec leaves the option out, so those cases test the default chosen for the output's
    // extension.
    if (c.codec) args.insert(args.end(), {"--codec", c.codec});
    const Result r = Render(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Not const, because the loop below cuts out the fields that say "unknown". Each pattern
    // includes one bar, so the rest stays well joined: "codec_name=png|profile=unknown|width=65"
    // becomes "codec_name=png|width=65".
    std::string probed = Probe(c.output, "v",
                               "stream=codec_name,profile,width,height,pix_fmt,color_range,"
                               "color_space");
    // Codecs without profiles, and QuickTime without a range, say "unknown".
    for (const char* unknown : {"profile=unknown|", "|color_range=unknown", "|color_space=unknown"})
      if (size_t at = probed.find(unknown); at != std::string::npos)
        probed.erase(at, std::strlen(unknown));
    EXPECT_EQ(probed, c.probed);
    // Our messages only: no encoder's log.
    if (std::string(c.input) == "odd.mkv" && probed.find("yuv420p") != std::string::npos) {
      // odd.mkv also goes into lossless outputs that keep 65 x 49 and must stay silent, so the
      // notice is expected only where the output is yuv420p.
      EXPECT_NE(r.err.find("the last column and row are repeated to 66 x 50"), std::string::npos)
          << r.err;
      EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// ---------------------------------------------------------------------------
// Movies that lie, and files that are not movies

TEST_F(Movies, CutShortPipesAndOversizedMoviesAreRefused) {
  for (const char* clip : {"full.mkv", "full.webm"}) {
    SCOPED_TRACE(clip);
    // A keyframe every 5 frames and clusters of at most 100 ms keep the VP9 clip readable in small
    // pieces, so that the cut file still holds the early frames rendered below.
    Make(std::string("-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 ") +
         (std::strstr(clip, "webm") ? "-c:v libvpx-vp9 -g 5 -cluster_time_limit 100 "
                                    : "-c:v ffv1 ") +
         clip);
    const std::string cut = std::string("cut_") + clip;
    // Keeps the first two thirds of the bytes: the header survives and still promises 25 frames.
    // The shell divides in integers, so the multiplication has to come first; 2 / 3 alone would be
    // 0.
    ASSERT_EQ(
        Sh("head -c $(( $(stat -c %s " + std::string(clip) + ") * 2 / 3 )) " + clip + " > " + cut)
            .code,
        0);
    const std::string frames = cut + "_%04d.png";
    Result r = Render({"-i", cut, "-o", frames, "-q"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("input '" + cut +
                         "': the movie is cut short: its header says 25 frames, 1.00 s, only "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("can be read (the file is truncated); render those with --frames 1-"),
              std::string::npos)
        << r.err;
    // The refusal has to come before the first frame is written. This check must stay ahead of the
    // render of 1-5, which writes under the same names.
    EXPECT_FALSE(fs::exists(P(cut + "_0001.png")));
    // A range that is there renders; one past the cut is refused.
    r = Render({"-i", cut, "-o", frames, "--frames", "1-5", "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = Render({"-i", cut, "-o", frames, "--frames", "10-20", "-q"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the movie is cut short"), std::string::npos) << r.err;
    // The range is refused as a whole, with no file left for its first frame. The earlier render
    // of 1-5 cannot have made this name.
    EXPECT_FALSE(fs::exists(P(cut + "_0010.png")));
  }

  // Opening a pipe that has no writer blocks, so the program has to recognise it before opening it
  // for reading. If it did not, the render would hang until the timeout.
  ASSERT_EQ(::mkfifo(P("fifo.mp4").c_str(), 0600), 0);
  Result r = Render({"-i", "fifo.mp4", "-o", "x.png", "-q"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("input 'fifo.mp4': is a pipe, not a movie"), std::string::npos) << r.err;
  // The input is the intact clip from the loop above, so the failure can come only from the pipe
  // given as a layer.
  r = Render({"-i", "full.mkv", "-o", "x.png", "--frames", "1", "--set", "Layer=fifo.mp4", "-q"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("layer 'fifo.mp4': is a pipe, not a movie"), std::string::npos) << r.err;

  r = Render({"-i", "full.mkv", "-o", "x_%04d.png", "--max-pixels", "3000", "-q"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("input 'full.mkv': the frames are 64 x 48 = 3072 pixels, more than "
                       "--max-pixels 3000 allows"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(P("x_0001.png")));
}

TEST_F(Movies, StandardOutputIsNamedSoInWriteErrors) {
  Make("-f lavfi -i testsrc2=size=320x240 -frames:v 1 card.png");
  // Built by hand instead of through Render, because this run also needs its standard output
  // discarded and a resource limit set.
  std::vector<std::string> argv{FXHOST_EXE, "render", kModule, "-i", "card.png", "-o", "-", "-q"};
  // RLIMIT_FSIZE keeps the process from growing a file beyond 1024 bytes, which provokes the write
  // error without needing a full disk.
  const Result r = fxtest::RunProgram(
      argv, {.dir = dir, .out = fxtest::Stream::kDiscard, .limits = {{RLIMIT_FSIZE, 1024}}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("output '-' (standard output): writing failed"), std::string::npos) << r.err;
  // The message must name the output as the user gave it, not as a file name made by adding an
  // extension to the dash.
  EXPECT_EQ(r.err.find("-.png"), std::string::npos) << r.err;
}

}  // namespace
