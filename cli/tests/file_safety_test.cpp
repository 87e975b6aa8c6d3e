// The built fxhost against hostile surroundings: full disks and file size
// limits, planted links, other names of an input, long names, stale
// temporary files and signals. Each run is a child process with its own
// limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/frames.h"
#include "media/atomic_output.h"
#include "media/image_file.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using fxtest::ReadFile;
using fxtest::Result;

const std::string kModule = FXHOST_TEST_MODULE;

// A 16-bit picture of noise: compresses badly, so its files are large.
render_host::World Noise(int w, int h) {
  render_host::World world(w, h, render_host::Depth::k16);
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint16_t>((state >> 8) % 32769);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) world.At16(x, y) = {32768, next(), next(), next()};
  return world;
}

// A 1 x 1 PNG whose header claims 30000 x 30000 pixels (its CRC mended).
void WriteClaimingPng(const std::string& path) {
  media::WriteImage(render_host::World(1, 1, render_host::Depth::k8), path, path);
  std::string png = ReadFile(path);
  png.replace(16, 8, std::string("\x00\x00\x75\x30\x00\x00\x75\x30", 8));
  const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  std::ofstream(path, std::ios::binary) << png;
}

class FileSafety : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const fs::path& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
  }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  // fxhost in the test's folder with the build's plug-ins, standard error
  // kept, and `limits` (setrlimit) on the run. A run that hangs fails
  // instead of holding the tests.
  fxtest::Child Start(const std::vector<std::string>& args,
                      std::vector<std::pair<int, rlim_t>> limits = {}) const {
    std::vector<std::string> argv{FXHOST_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return fxtest::Child(argv, {.dir = dir,
                                .unsetEnv = {"FXHOST_PLUGIN_PATH"},
                                .out = fxtest::Stream::kDiscard,
                                .limits = std::move(limits),
                                .timeoutSeconds = 60});
  }
  // Runs it to its end, with a file size limit when `maxFileBytes` is set.
  Result Run(const std::vector<std::string>& args, rlim_t maxFileBytes = 0) const {
    if (maxFileBytes == 0) return Start(args).Wait();
    return Start(args, {{RLIMIT_FSIZE, maxFileBytes}}).Wait();
  }
  // A folder on a tmpfs of `bytes`, or empty when this user cannot mount.
  std::string SmallDisk(const std::string& name, size_t bytes) {
    fs::create_directory(P(name));
    if (::getuid() != 0) return "";
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", P(name).c_str(), "tmpfs", 0, size.c_str()) != 0) return "";
    mounts.push_back(P(name));
    return P(name);
  }
  // Names in `folder` that look like temporary files.
  std::vector<std::string> Temporaries(const std::string& folder) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().find(".part") != std::string::npos) {
        found.push_back(e.path().filename().string());
      }
    }
    return found;
  }

  const fxtest::TempDir temp{"fxhost_safety"};
  const fs::path dir = temp.path();
  std::vector<fs::path> mounts;
};

// ---------------------------------------------------------------------------
// A write that cannot finish leaves the old output as it was, no temporary
// file, a message naming the file and the reason, and exit 1.

struct FullCase {
  const char* output;
  bool sequence;
};

// A sequence's old output is at its last frame, which no run reaches; its
// PNG frames are small, so that a small disk takes some and refuses the next.
class FullDisk : public FileSafety, public ::testing::WithParamInterface<FullCase> {
 protected:
  void Check(const std::string& folder, rlim_t limit, const char* reason) {
    const FullCase& c = GetParam();
    const bool pngFrames = c.output == std::string("seq_%04d.png");
    const render_host::World picture = pngFrames ? Noise(64, 64) : Noise(320, 240);
    media::WriteImage(picture, P("in.png"), P("in.png"));
    const std::string out = folder + "/" + c.output;
    const std::string old = c.sequence ? core::FormatFramePath(out, 6) : out;
    std::ofstream(old) << "the old output";
    std::vector<std::string> args{"render", kModule, "-i", "in.png", "-o", out, "-q"};
    if (c.sequence) args.insert(args.end(), {"--frames", "1-6"});
    const Result o = Run(args, limit);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE(o.err.find(c.sequence ? "seq_000" : c.output), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(ReadFile(old) == "the old output");
    EXPECT_TRUE(Temporaries(folder).empty());
    // The frames before the failing one are whole; none after it is there.
    bool failed = false;
    for (int f = 1; c.sequence && f < 6; ++f) {
      const std::string frame = core::FormatFramePath(out, f);
      if (!fs::exists(frame)) {
        failed = true;
      } else if (pngFrames) {
        EXPECT_FALSE(failed) << frame;
        EXPECT_EQ(media::ReadImage(frame, render_host::Depth::k16, "frame"), picture) << frame;
      }
    }
    EXPECT_EQ(failed, c.sequence);
  }
};

TEST_P(FullDisk, FileSizeLimitKeepsTheOldOutput) { Check(dir.string(), 20000, "File too large"); }

TEST_P(FullDisk, SmallTmpfsKeepsTheOldOutput) {
  const std::string disk = SmallDisk("disk", size_t{64} * 1024);
  if (disk.empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Check(disk, 0, "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk,
                         ::testing::Values(FullCase{"out.png", false}, FullCase{"out.tif", false},
                                           FullCase{"out.exr", false}, FullCase{"out.jpg", false},
                                           FullCase{"seq_%04d.png", true},
                                           FullCase{"seq_%04d.jpg", true}));

// Temporary names stay within NAME_MAX whatever the output's name, are cut
// between UTF-8 characters, and are recognised by their process number.
TEST(TemporaryName, FitsAndIsRecognised) {
  const std::string e = "\xc3\xa9";  // é, two bytes
  for (const std::string& name : {std::string("out.png"), std::string(NAME_MAX, 'n'), [&] {
                                    std::string many;
                                    for (int i = 0; i < 200; ++i) many += e;
                                    return many;
                                  }()}) {
    for (size_t nameMax : {size_t{NAME_MAX}, size_t{NAME_MAX - 1}}) {
      const std::string t = media::TemporaryName(name, 4242, "abcdEFGH", nameMax);
      EXPECT_LE(t.size(), nameMax);
      EXPECT_EQ(media::TemporaryOwner(t), 4242) << t;
      const size_t cut = t.find(".fxhost-");
      // No character split: what is kept of the name is whole characters.
      EXPECT_EQ(name.compare(0, cut - 1, t, 1, cut - 1), 0);
      if (name[0] != 'o' && name[0] != 'n') {
        EXPECT_EQ((cut - 1) % 2, 0u) << t;
      }
    }
  }
  for (const char* other : {"out.png", ".out.png.part", ".out.png.fxhost-12-abc.part",
                            ".out.png.fxhost--abcdEFGH.part", ".out.png.fxhost-1x-abcdEFGH.part"}) {
    EXPECT_EQ(media::TemporaryOwner(other), 0) << other;
  }
  // Another machine's temporary in a shared folder is not this one's to remove.
  const std::string elsewhere = media::HostTag() == "00000000" ? "00000001" : "00000000";
  EXPECT_EQ(
      media::TemporaryOwner(media::TemporaryName("out.png", 4242, "abcdEFGH", NAME_MAX, elsewhere)),
      0);
}

// ---------------------------------------------------------------------------
// Outputs refused before anything is written: the message names the file
// and the reason, and no file changes.

struct Refusal {
  std::string input, output;
  std::vector<std::string> extra;
  int code;
  const char* mentions;
};

TEST_F(FileSafety, OutputsThatCannotBeWrittenAreRefused) {
  for (const char* name : {"in.png", "in_0001.png", "in_0002.png"}) {
    media::WriteImage(Noise(8, 8), P(name), P(name));
  }
  std::ofstream(P("victim.png")) << "victim";
  fs::create_symlink(P("victim.png"), P("link.png"));
  fs::create_hard_link(P("in.png"), P("hard.png"));
  fs::create_hard_link(P("in_0001.png"), P("out_0002.png"));
  fs::create_directory(P("dir.png"));
  std::vector<Refusal> cases{
      {"in.png", "link.png", {}, 1, "is a symbolic link to"},
      {"in.png", "hard.png", {}, 2, "is the input file 'in.png'"},
      {"in_%04d.png", "out_%04d.png", {"--frames", "1-2"}, 2, "is the input file 'in_0001.png'"},
      {"in_0001.png", "hard.png", {"--set", "Layer=in.png"}, 2, "is the input file 'in.png'"},
      {"in.png", "dir.png", {}, 1, "is a folder"},
      {"in.png", "victim.png/x.png", {}, 1, "Not a directory"},
      {"in.png", std::string(NAME_MAX, 'n') + ".png", {}, 1, "File name too long"},
      {"in.png", std::string(PATH_MAX, 'd') + "/o.png", {}, 1, "File name too long"}};
  fs::create_directory(P("bind"));
  if (::getuid() == 0 && ::mount(dir.c_str(), P("bind").c_str(), nullptr, MS_BIND, nullptr) == 0) {
    mounts.push_back(P("bind"));
    cases.push_back({"in.png", "bind/in.png", {}, 2, "is the input file"});
  }
  for (const Refusal& c : cases) {
    std::vector<std::string> args{"render", kModule, "-i", c.input, "-o", c.output, "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result o = Run(args);
    EXPECT_EQ(o.code, c.code) << c.output.substr(0, 40) << ": " << o.err;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
  EXPECT_EQ(ReadFile(P("victim.png")), "victim");
  EXPECT_TRUE(fs::is_symlink(P("link.png")));
  EXPECT_EQ(media::ReadImage(P("in.png"), render_host::Depth::k16, "in"), Noise(8, 8));
  EXPECT_TRUE(Temporaries(dir.string()).empty());
}

// A link planted at the output while the frame renders is found before the
// rename, and the file it points to is left alone.
TEST_F(FileSafety, LinkPlantedDuringTheRenderIsRefused) {
  media::WriteImage(Noise(8, 300), P("in.png"), P("in.png"));
  std::ofstream(P("victim.png")) << "victim";
  fxtest::Child child = Start({"render", kModule, "-i", "in.png", "-o", "out.png", "--set",
                               "Slow=on", "--threads", "1", "-q"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fs::create_symlink(P("victim.png"), P("out.png"));
  const Result o = child.Wait();
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_NE(o.err.find("symbolic link"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFile(P("victim.png")), "victim");
  EXPECT_TRUE(Temporaries(dir.string()).empty());
}

// A rewritten output keeps its permission bits; a name of NAME_MAX bytes
// works (its temporary file's name is cut to fit); temporary files of dead
// runs are removed, those of running ones kept.
TEST_F(FileSafety, RewriteKeepsModeFitsLongNamesAndRemovesStaleTemporaries) {
  media::WriteImage(Noise(8, 8), P("in.png"), P("in.png"));
  std::ofstream(P("out.png")) << "old";
  fs::permissions(P("out.png"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = media::TemporaryName("out.png", dead, "abcdEFGH", NAME_MAX);
  const std::string live = media::TemporaryName("out.png", ::getpid(), "abcdEFGH", NAME_MAX);
  std::ofstream(P(stale)) << "left by a killed run";
  std::ofstream(P(live)) << "being written";
  const std::string longName = std::string(NAME_MAX - 4, 'n') + ".png";
  for (const std::string& out : {std::string("out.png"), longName}) {
    const Result o = Run({"render", kModule, "-i", "in.png", "-o", out, "-q"});
    EXPECT_EQ(o.code, 0) << o.err;
  }
  EXPECT_EQ(fs::status(P("out.png")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(media::ReadImage(P("out.png"), render_host::Depth::k16, "out"), Noise(8, 8));
  EXPECT_TRUE(fs::exists(P(longName)));
  EXPECT_EQ(Temporaries(dir.string()), std::vector<std::string>{live});
}

// A writer in another PID namespace (a container sharing the folder and the
// host name) has a process number that is free here: its lock, not its
// number, keeps its temporary file; once its lock is gone, the file is stale.
TEST_F(FileSafety, TemporaryOfALiveWriterElsewhereIsKeptByItsLock) {
  media::WriteImage(Noise(8, 8), P("in.png"), P("in.png"));
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string elsewhere = media::TemporaryName("out.png", dead, "xyzwXYZW", NAME_MAX);
  std::ofstream(P(elsewhere)) << "being written in another container";
  const int writer = ::open(P(elsewhere).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ASSERT_EQ(Run({"render", kModule, "-i", "in.png", "-o", "out.png", "-q"}).code, 0);
  EXPECT_EQ(Temporaries(dir.string()), std::vector<std::string>{elsewhere});
  ::close(writer);
  ASSERT_EQ(Run({"render", kModule, "-i", "in.png", "-o", "out.png", "-q"}).code, 0);
  EXPECT_TRUE(Temporaries(dir.string()).empty());
}

// Standard streams the caller closed or that close under the run: a closed
// stderr neither ends the run nor lands in an output, a closed stdout or
// stdin named as the output or input is refused, standard input is bounded.
TEST_F(FileSafety, StandardStreamsClosedOrEndlessAreHandled) {
  media::WriteImage(Noise(16, 16), P("in.png"), P("in.png"));
  const std::string fx = fxtest::ShellQuote(FXHOST_EXE) + " render " + kModule + " ";
  auto sh = [&](const std::string& command) {
    return fxtest::RunShell(command,
                            {.dir = dir, .unsetEnv = {"FXHOST_PLUGIN_PATH"}, .timeoutSeconds = 60});
  };
  // The progress lines would have gone into the first temporary file.
  Result r = sh(fx + "-i in.png -o 'closed_%02d.png' --frames 1-3 2>&-");
  EXPECT_EQ(r.code, 0);
  for (const char* f : {"closed_01.png", "closed_03.png"}) {
    EXPECT_EQ(media::ReadImage(P(f), render_host::Depth::k16, "out"), Noise(16, 16)) << f;
  }
  // stderr's reader goes away after one byte: the frames are all written.
  r = sh("{ " + fx +
         "-i in.png -o 'piped_%02d.png' --frames 1-20; echo $? > status; } 2>&1 | "
         "head -c 1 > /dev/null");
  EXPECT_EQ(ReadFile(P("status")), "0\n");
  EXPECT_TRUE(fs::exists(P("piped_20.png")));
  EXPECT_TRUE(Temporaries(dir.string()).empty());

  ASSERT_EQ(
      Run({"render", kModule, "-i", "in.png", "-o", "movie.mkv", "--frames", "1-2", "-q"}).code, 0);
  const struct {
    std::string before;  // shell words before the command
    std::string args;
    std::string mentions;
  } refused[] = {
      {"", "-i in.png -o - >&-", "output '-' (standard output) is closed"},
      {"", "-i - -o out.png <&-", "input '-' (standard input) is closed"},
      {"", "-i - -o out.png --max-pixels 1000 < /dev/zero",
       "more than 16793216 bytes came, more than a picture of --max-pixels 1000 pixels"},
      // A file size limit stops the copy with an error, not with SIGXFSZ.
      {"ulimit -f 1000; ", "-i - -o out.png < /dev/zero",
       "input '-' (standard input): cannot be held: File too large"},
      // One picture, never the first of several; movies from files.
      {"cat in.png in.png | ", "-i - -o out.png",
       "holds more after its picture (" + std::to_string(fs::file_size(P("in.png"))) +
           " bytes after the PNG's end)"},
      {"", "-i - -o out.png < movie.mkv",
       "input '-' (standard input) holds a movie (Matroska): movies are read from files"},
  };
  for (const auto& c : refused) {
    r = sh(c.before + fx + c.args);
    EXPECT_EQ(r.code, 1) << c.before << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.before << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(P("out.png")));
}

// ---------------------------------------------------------------------------
// Signals: each ends the run with 128 + its number, keeps the frames
// finished, leaves no temporary file.

struct SignalCase {
  int signal;
  int code;
};

class Signals : public FileSafety, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, MidSequenceExitWithTheirCodeAndLeaveNoTemporaryFile) {
  media::WriteImage(Noise(8, 200), P("in.png"), P("in.png"));
  fxtest::Child child = Start({"render", kModule, "-i", "in.png", "-o", "seq_%04d.png", "--frames",
                               "1-30", "--set", "Slow=on", "--threads", "1", "-q"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(P("seq_0001.png")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(child.pid(), GetParam().signal);
  const Result o = child.Wait();
  EXPECT_EQ(o.code, GetParam().code) << o.err;
  EXPECT_NE(o.err.find("interrupted by SIG"), std::string::npos) << o.err;
  EXPECT_TRUE(Temporaries(dir.string()).empty());
  EXPECT_EQ(media::ReadImage(P("seq_0001.png"), render_host::Depth::k16, "out"), Noise(8, 200));
  EXPECT_FALSE(fs::exists(P("seq_0030.png")));
}

INSTANTIATE_TEST_SUITE_P(Each, Signals,
                         ::testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143},
                                           SignalCase{SIGHUP, 129}));

// Ctrl-C while the only frame is being written: the write completes and the
// run still reports the interrupt; a second Ctrl-C does not wait, but the
// temporary file goes with it.
TEST_F(FileSafety, CtrlCDuringTheLastWrite) {
  const render_host::World big = Noise(1500, 1500);
  media::WriteImage(big, P("in.tif"), P("in.tif"));
  for (int presses : {1, 2}) {
    fs::remove(P("out.png"));
    fxtest::Child child = Start({"render", kModule, "-i", "in.tif", "-o", "out.png", "-q"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Temporaries(dir.string()).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < presses; ++i) {
      ::kill(child.pid(), SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Result o = child.Wait();
    if (presses == 1) {
      EXPECT_EQ(o.code, 130) << o.err;
      EXPECT_NE(o.err.find("interrupted by SIGINT: 1 of 1 frames written"), std::string::npos)
          << o.err;
      EXPECT_EQ(media::ReadImage(P("out.png"), render_host::Depth::k16, "out"), big);
    } else {
      EXPECT_EQ(o.signal, SIGINT) << o.code << " " << o.err;
      EXPECT_FALSE(fs::exists(P("out.png")));
    }
    EXPECT_TRUE(Temporaries(dir.string()).empty()) << presses;
  }
}

// ---------------------------------------------------------------------------
// Inputs that would be read forever or waited on are refused before they
// are opened; text files have a size cap.

struct BadInput {
  std::vector<std::string> args;
  int code;
  const char* mentions;
};

TEST_F(FileSafety, DevicesPipesAndHugeTextFilesAreRefused) {
  media::WriteImage(Noise(8, 8), P("in.png"), P("in.png"));
  ASSERT_EQ(::mkfifo(P("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(P("fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", P("zero.json"));
  for (const char* name : {"huge.json", "huge.svg"}) {
    std::ofstream(P(name)).close();
    fs::resize_file(P(name), (size_t{64} << 20) + 1);
  }
  const BadInput cases[] = {
      {{"-i", "/dev/zero"}, 1, "input '/dev/zero': is a device"},
      {{"-i", "fifo.png"}, 1, "input 'fifo.png': is a pipe"},
      {{"-i", "in.png", "--set", "Layer=/dev/urandom"}, 1, "layer '/dev/urandom': is a device"},
      {{"-i", "in.png", "--job", "zero.json"}, 2, "zero.json: is a character device"},
      {{"-i", "in.png", "--mask", "@fifo.json"}, 2, "fifo.json: is a pipe"},
      {{"-i", "in.png", "--job", "huge.json"}, 2, "huge.json: 67108865 bytes, more than the 64 MB"},
      {{"-i", "in.png", "--mask", "@huge.svg"}, 2, "huge.svg: 67108865 bytes, more than the 64 MB"},
  };
  for (const BadInput& c : cases) {
    std::vector<std::string> args{"render", kModule, "-o", "out.png", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result o = Run(args);
    EXPECT_EQ(o.code, c.code) << c.mentions << ": " << o.err;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(P("out.png")));
}

// ---------------------------------------------------------------------------
// Every refusal is one line with the tool's prefix, whatever the library
// below said, and names the file; truncated files are errors.

struct Message {
  std::vector<std::string> args;
  int code;
  const char* mentions;
};

TEST_F(FileSafety, RefusalsAreOneLineNamingTheFile) {
  for (const char* name : {"in.png", "trunc.png", "trunc.jpg", "trunc.tif"}) {
    media::WriteImage(Noise(64, 64), P(name), P(name));
  }
  for (const char* name : {"trunc.png", "trunc.jpg", "trunc.tif"}) {
    fs::resize_file(P(name), fs::file_size(P(name)) / 2);
  }
  WriteClaimingPng(P("claims.png"));
  const Message cases[] = {
      {{"-i", "trunc.png"}, 1, "input 'trunc.png': cannot read its pixels"},
      {{"-i", "trunc.jpg"}, 1, "input 'trunc.jpg': cannot read its pixels, the file is truncated"},
      {{"-i", "in.png", "--set", "Layer=trunc.jpg"},
       1,
       "layer 'trunc.jpg': cannot read its pixels"},
      {{"-i", "trunc.tif"}, 1, "input 'trunc.tif': cannot read its pixels"},
      {{"-i", "claims.png"}, 1, "30000 x 30000 = 900000000 pixels, more than --max-pixels"},
      {{"-i", "in.png", "--set", "Layer=claims.png", "--max-pixels", "4096"},
       1,
       "layer 'claims.png': the image is 30000 x 30000"},
      {{"-i", "in.png", "--max-pixels", "12x"}, 2, "--max-pixels '12x': expected a whole number"},
      {{"-i", "in.png", "--set", "Angle=1e308"}, 2, "angle 1e+308 degrees does not fit"},
      {{"-i", "in.png", "--bogus"}, 2, "fxhost: The following argument was not expected: --bogus"},
      {{"-i", "in.png", "--threads", "1024"}, 0, "fxhost: warning: --threads 1024: this machine"},
      {{"-i", "in.png", "--mask", "M 0 0 L 300000000 0", "--set", "Path=1"},
       1,
       "mask 1 (--mask 'M 0 0 L 300000000 0') is 300000000 pixels long at frame 0; paths up to"},
  };
  for (const Message& c : cases) {
    std::vector<std::string> args{"render", kModule, "-o", "out.png", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result o = Run(args);
    EXPECT_EQ(o.code, c.code) << c.mentions << ": " << o.err;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
    EXPECT_EQ(o.err.rfind("fxhost: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_LT(o.err.size(), 400u) << o.err;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Out of memory names the file it was for (the sanitizers need more address
// space than the limit leaves, so only plain builds run this).
TEST_F(FileSafety, OutOfMemoryNamesTheFile) {
  WriteClaimingPng(P("claims.png"));
  const Result o = Start({"render", kModule, "-i", "claims.png", "-o", "out.png", "-q",
                          "--max-pixels", "900000000"},
                         {{RLIMIT_AS, rlim_t{1} << 31}})  // 2 GB of address space
                       .Wait();
  const std::string result = std::to_string(o.code) + "\n" + o.err;
  EXPECT_EQ(result.rfind("1\n", 0), 0u) << result;
  EXPECT_NE(result.find("input 'claims.png': not enough memory for its 30000 x 30000 pixels"),
            std::string::npos)
      << result;
}
#endif

}  // namespace
