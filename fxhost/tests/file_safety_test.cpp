// The built fxhost against hostile surroundings: full disks and file size
// limits, planted links, other names of an input, long names, stale
// temporary files and signals. Each run is a child process with its own
// limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fxhost/core/frames.h"
#include "fxhost/image_file.h"

namespace fs = std::filesystem;

namespace {

const std::string kModule = FXHOST_TEST_MODULE;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int code = -1;    // exit status, or -1 when killed
  int signal = 0;   // the signal that ended it
  std::string err;  // stderr
};

// A running fxhost in `dir`, stderr to a file, with a file size limit when
// `maxFileBytes` is set.
class Child {
 public:
  Child(const fs::path& dir, const std::vector<std::string>& args, rlim_t maxFileBytes = 0)
      : errPath_(dir / ".stderr") {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int e = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int n = ::open("/dev/null", O_RDWR);
    ::dup2(n, 0);
    ::dup2(n, 1);
    ::dup2(e, 2);
    if (maxFileBytes != 0) {
      const rlimit limit{maxFileBytes, maxFileBytes};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::unsetenv("FXHOST_PLUGIN_PATH");
    std::vector<char*> argv{const_cast<char*>(FXHOST_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(FXHOST_EXE, argv.data());
    ::_exit(127);
  }
  pid_t pid() const { return pid_; }
  Outcome Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    Outcome o;
    if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.err = ReadText(errPath_);
    fs::remove(errPath_);
    return o;
  }

 private:
  fs::path errPath_;
  pid_t pid_ = -1;
};

// A 16-bit picture of noise: compresses badly, so its files are large.
fx::World Noise(int w, int h) {
  fx::World world(w, h, fx::Depth::k16);
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint16_t>((state >> 8) % 32769);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) world.At16(x, y) = {32768, next(), next(), next()};
  return world;
}

class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/fxhost_safety_XXXXXX";
    dir_ = ::mkdtemp(name);
  }
  void TearDown() override {
    for (const fs::path& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  Outcome Run(const std::vector<std::string>& args, rlim_t maxFileBytes = 0) {
    return Child(dir_, args, maxFileBytes).Wait();
  }
  // A folder on a tmpfs of `bytes`, or empty when this user cannot mount.
  std::string SmallDisk(const std::string& name, size_t bytes) {
    fs::create_directory(P(name));
    if (::getuid() != 0) return "";
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", P(name).c_str(), "tmpfs", 0, size.c_str()) != 0) return "";
    mounts_.push_back(P(name));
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

  fs::path dir_;
  std::vector<fs::path> mounts_;
};

// ---------------------------------------------------------------------------
// A write that cannot finish leaves the old output as it was, no temporary
// file, a message naming the file and the reason, and exit 1.

struct FullCase {
  const char* output;
  bool sequence;
};

class FullDisk : public FileSafety, public ::testing::WithParamInterface<FullCase> {
 protected:
  void Check(const std::string& folder, rlim_t limit, const char* reason) {
    const FullCase& c = GetParam();
    fxhost::WriteImage(Noise(320, 240), P("in.png"), P("in.png"));
    const std::string out = folder + "/" + c.output;
    const std::string old = c.sequence ? fxcli::FormatFramePath(out, 1) : out;
    std::ofstream(old) << "the old output";
    std::vector<std::string> args{"render", kModule, "-i", "in.png", "-o", out, "-q"};
    if (c.sequence) args.insert(args.end(), {"--frames", "1-3"});
    const Outcome o = Run(args, limit);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE(o.err.find(c.sequence ? fs::path(old).filename().string() : c.output),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(ReadText(old), "the old output");
    EXPECT_TRUE(Temporaries(folder).empty());
    if (c.sequence) {
      EXPECT_FALSE(fs::exists(fxcli::FormatFramePath(out, 2)));
    }
  }
};

TEST_P(FullDisk, FileSizeLimitKeepsTheOldOutput) { Check(dir_.string(), 20000, "File too large"); }

TEST_P(FullDisk, SmallTmpfsKeepsTheOldOutput) {
  const std::string disk = SmallDisk("disk", 64 * 1024);
  if (disk.empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Check(disk, 0, "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk,
                         ::testing::Values(FullCase{"out.png", false}, FullCase{"out.tif", false},
                                           FullCase{"out.exr", false}, FullCase{"out.jpg", false},
                                           FullCase{"seq_%04d.png", true},
                                           FullCase{"seq_%04d.jpg", true}));

}  // namespace
