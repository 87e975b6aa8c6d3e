// The preview server against clients that do not play by the rules, over
// raw sockets: header floods, crowds of idle and slow connections, many
// ranges, foreign Host names, chunked bodies too large, a layer or mask file
// swapped for a link while it is checked; and the command's way in and out (--bind,
// --save, Ctrl-C during a render).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// fxhost preview in `dir`, from its printed address to Ctrl-C.
class Preview {
 public:
  Preview(const fs::path& dir, std::vector<std::string> args,
          fxtest::Stream err = fxtest::Stream::kInherit)
      : child_(Command(std::move(args)), {.dir = dir,
                                          .unsetEnv = {"FXHOST_PLUGIN_PATH"},
                                          .out = fxtest::Stream::kPipe,
                                          .err = err}) {
    char c;
    pollfd p{child_.outPipe(), POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(child_.outPipe(), &c, 1) == 1 && c != '\n') line_ += c;
    const std::string prefix = "preview: http://127.0.0.1:";
    if (line_.rfind(prefix, 0) != 0) return;
    port_ = std::stoi(line_.substr(prefix.size()));
    token_ = line_.substr(line_.find("token=") + 6);
  }

  bool up() const { return port_ > 0 && token_.size() == 32; }
  const std::string& line() const { return line_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return child_.pid(); }

  // Ctrl-C; the result once it has ended, or nothing if it is still
  // running `seconds` later (it is killed then).
  std::optional<fxtest::Result> Interrupt(int seconds) {
    kill(child_.pid(), SIGINT);
    auto ended = std::async(std::launch::async, [this] { return child_.Wait(); });
    if (ended.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
      return ended.get();
    }
    kill(child_.pid(), SIGKILL);
    ended.wait();
    return std::nullopt;
  }

 private:
  static std::vector<std::string> Command(std::vector<std::string> args) {
    args.insert(args.begin(), {FXHOST_EXE, "preview"});
    return args;
  }

  fxtest::Child child_;
  std::string line_, token_;
  int port_ = 0;
};

// A blocking socket to 127.0.0.1:port; -1 if it cannot connect.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Everything the server sends until it closes or `seconds` pass.
std::string ReadAll(int fd, int seconds) {
  std::string got;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

struct Answer {
  int status = 0;  // 0: none came in time
  std::string head, body;
};

Answer Parse(const std::string& raw) {
  Answer a;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  a.head = raw.substr(0, end);
  a.body = raw.substr(end + 4);
  return a;
}

// One request on a connection of its own, closed after the answer.
Answer Exchange(int port, const std::string& request, int seconds = 30) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  Answer a;
  if (SendAll(fd, request)) a = Parse(ReadAll(fd, seconds));
  close(fd);
  return a;
}

std::string Get(const Preview& p, const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + p.host() + "\r\nX-Preview-Token: " + p.token() +
         "\r\nConnection: close\r\n" + extra + "\r\n";
}

std::string Post(const Preview& p, const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: " + p.host() + "\r\nX-Preview-Token: " + p.token() +
         "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// kB of the process's memory, resident now or at its highest.
long MemoryKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The example pictures in work/ and a picture in secret/ beside it.
class HostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gTemp.emplace("fxhost_preview_hostile");
    gRoot = gTemp->path();
    fs::create_directories(Work());
    fs::create_directories(Secret());
    ASSERT_EQ(fxtest::RunProgram({FXHOST_MAKE_EXAMPLES, Work().string()},
                                 {.out = fxtest::Stream::kDiscard, .err = fxtest::Stream::kInherit})
                  .code,
              0);
    fs::copy_file(Work() / "blob.png", Secret() / "blob.png");
  }
  static void TearDownTestSuite() { gTemp.reset(); }
  static fs::path Work() { return gRoot / "work"; }
  static fs::path Secret() { return gRoot / "secret"; }

  static inline std::optional<fxtest::TempDir> gTemp;
  static inline fs::path gRoot;
};

// Eight connections sending header lines without end are cut off after a
// bounded amount each, the server's memory stays near where it was, and a
// valid request is answered.
TEST_F(HostileTest, HeaderFloodIsCutOff) {
  Preview preview(Work(), {"tessavane", "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const long before = MemoryKb(preview.pid(), "VmRSS");
  constexpr size_t kFlood = size_t{16} << 20;  // per connection; today's bound is 32 kB
  std::vector<std::future<size_t>> floods;
  floods.reserve(8);
  for (int i = 0; i < 8; ++i) {
    floods.push_back(std::async(std::launch::async, [&] {
      const int fd = Connect(preview.port());
      size_t sent = 0;
      if (fd < 0) return sent;
      const std::string line = "X-Flood: " + std::string(90, 'a') + "\r\n";
      std::string block;
      while (block.size() < 64000) block += line;
      if (SendAll(fd, "GET / HTTP/1.1\r\nHost: " + preview.host() + "\r\n")) {
        while (sent < kFlood && SendAll(fd, block)) sent += block.size();
      }
      close(fd);
      return sent;
    }));
  }
  for (auto& f : floods) EXPECT_LT(f.get(), kFlood) << "a flood was taken in whole";
  const long peak = MemoryKb(preview.pid(), "VmHWM");
  EXPECT_LT(peak - before, 64 * 1024) << "kB over the " << before << " kB before the flood";
  const Answer a = Exchange(preview.port(), Get(preview, "/api/params"));
  EXPECT_EQ(a.status, 200) << a.head;
}

// Hundreds of connections that say nothing, or trickle a request a byte at
// a time, hold no thread: valid requests beside them are answered at once.
// (Ten seconds is generous; a pool of threads waiting on each silent socket
// takes minutes.)
TEST_F(HostileTest, IdleAndSlowConnectionsDelayNobody) {
  Preview preview(Work(), {"tessavane", "-i", "card.png", "--set", "Map Layer=blob.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  std::vector<int> idle, slow;
  for (int i = 0; i < 400; ++i) idle.push_back(Connect(preview.port()));
  for (int i = 0; i < 100; ++i) slow.push_back(Connect(preview.port()));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string request = Get(preview, "/api/params");
    for (size_t at = 0; !done && at < request.size() - 1; ++at) {
      for (int fd : slow) send(fd, &request[at], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const Answer params = Exchange(preview.port(), Get(preview, "/api/params"), 10);
  EXPECT_EQ(params.status, 200) << params.head;
  const Answer render = Exchange(preview.port(), Post(preview, "/api/render", "{}"), 10);
  EXPECT_EQ(render.status, 200) << render.head;
  done = true;
  trickle.join();
  for (int fd : idle) close(fd);
  for (int fd : slow) close(fd);
}

// A Range header of a thousand ranges gets no more than the whole answer,
// with the token or without.
TEST_F(HostileTest, ManyRangesAreNotMultiplied) {
  Preview preview(Work(), {"tessavane", "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  std::string ranges = "Range: bytes=0-1000";
  for (int i = 1; i < 1000; ++i) ranges += ",0-1000";
  ranges += "\r\n";
  const Answer page = Exchange(preview.port(), Get(preview, "/"));
  ASSERT_EQ(page.status, 200);
  const Answer ranged = Exchange(preview.port(), Get(preview, "/", ranges));
  EXPECT_LE(ranged.body.size(), page.body.size());
  const Answer stranger = Exchange(
      preview.port(), "GET / HTTP/1.1\r\nHost: " + preview.host() + "\r\n" + ranges + "\r\n");
  EXPECT_EQ(stranger.status, 403);
  EXPECT_LT(stranger.body.size(), 1000u);
}

// Only the names of the address it listens on, with its port: a page of
// another site that rebinds its name to 127.0.0.1 sends that name.
TEST_F(HostileTest, AnswersOnlyToItsOwnHost) {
  Preview preview(Work(), {"tessavane", "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const std::string port = std::to_string(preview.port());
  const struct {
    std::string host;  // empty: no Host header
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},
      {"attacker.example:" + port, 421},
      {"127.0.0.1.attacker.example:" + port, 421},
      {"127.0.0.1", 421},
      {"127.0.0.1:1", 421},
      {"", 421},
  };
  for (const auto& c : cases) {
    const std::string host = c.host.empty() ? "" : "Host: " + c.host + "\r\n";
    const Answer a =
        Exchange(preview.port(), "GET /api/params HTTP/1.0\r\n" + host +
                                     "X-Preview-Token: " + preview.token() + "\r\n\r\n");
    EXPECT_EQ(a.status, c.status) << "Host " << c.host << ": " << a.head;
  }
}

// A body without a length, larger than a megabyte, is refused as too large,
// as a body with a length is.
TEST_F(HostileTest, ChunkedBodyOverTheLimitIs413) {
  Preview preview(Work(), {"tessavane", "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const int fd = Connect(preview.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "POST /api/render HTTP/1.1\r\nHost: " + preview.host() +
                              "\r\nX-Preview-Token: " + preview.token() +
                              "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"));
  // Sent beside the reading: the answer may come before the body ends.
  std::thread sender([fd] {
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    for (int i = 0; i < 80 && SendAll(fd, chunk); ++i) {
    }
    SendAll(fd, "0\r\n\r\n");
  });
  const Answer a = Parse(ReadAll(fd, 30));
  sender.join();
  close(fd);
  EXPECT_EQ(a.status, 413) << a.head;
}

// A name swapped between a file of the working folder and a link to one
// outside, as fast as it goes while requests are made: every answer reads
// the inside file or is refused, never the outside one. For a layer of a
// render and for a mask file, whose shapes the page asks for and which a
// render reads.
struct SwapCase {
  const char* name;
  const char* file;  // the swapped name, in the working folder
  const char* path;  // what the request posts to
  std::string (*body)(const std::string& file);
};

class SwappedForALink : public HostileTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedForALink, IsNeverReadThroughIt) {
  const SwapCase& c = GetParam();
  const fs::path file = c.file;
  const fs::path inside = Work() / ("inside" + file.extension().string());
  const fs::path outside = Secret() / ("outside" + file.extension().string());
  if (file.extension() == ".png") {
    fs::copy_file(Work() / "waves.png", inside, fs::copy_options::overwrite_existing);
    fs::copy_file(Work() / "blob.png", outside, fs::copy_options::overwrite_existing);
  } else {
    fxtest::WriteFile(inside, "<svg><path d=\"M 40 300 L 600 60\"/></svg>");
    fxtest::WriteFile(outside, "<svg><path d=\"M 1 2 L 3 4\"/></svg>");
  }
  Preview preview(Work(), {"orrelin", "-i", "card.png", "--threads", "1", "--set", "Path=1",
                           "--mask", "M 40 300 L 600 60"});
  ASSERT_TRUE(preview.up()) << preview.line();
  auto ask = [&](const fs::path& name) {
    return Exchange(preview.port(), Post(preview, c.path, c.body(name.filename().string())));
  };
  const Answer expected = ask(inside);
  ASSERT_EQ(expected.status, 200) << expected.body;
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const fs::path target = Work() / file, staged = Work() / "swap.staged";
    while (!done) {
      fs::remove(staged);
      fs::create_symlink(outside, staged);
      fs::rename(staged, target);
      fs::remove(staged);
      fs::create_hard_link(inside, staged);
      fs::rename(staged, target);
    }
  });
  int read = 0, refused = 0, leaked = 0;
  for (int i = 0; i < 300; ++i) {
    const Answer a = ask(file);
    if (a.status == 200) {
      ++read;
      if (a.body != expected.body) ++leaked;
    } else {
      ++refused;
      EXPECT_TRUE(a.status == 403 || a.status == 422) << a.status << ": " << a.body;
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(leaked, 0) << "of " << read << " answers, with " << refused << " refused";
  EXPECT_GT(read, 0);
  fs::remove(Work() / file);
  fs::remove(Work() / "swap.staged");
  fs::remove(inside);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SwappedForALink,
    ::testing::Values(SwapCase{"layer", "swap.png", "/api/render",
                               [](const std::string& f) {
                                 return R"({"resolution": "quarter", "params": {"Map Layer": ")" +
                                        f + "\"}}";
                               }},
                      SwapCase{
                          "mask_shapes", "swap.svg", "/api/masks",
                          [](const std::string& f) { return R"({"masks": ["@)" + f + "\"]}"; }},
                      SwapCase{"mask_render", "swap.svg", "/api/render",
                               [](const std::string& f) {
                                 return R"({"resolution": "quarter", "masks": ["@)" + f + "\"]}";
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every address in 127.0.0.0/8, however it is written, is this machine's:
// no warning, and the printed address is the bound one.
TEST_F(HostileTest, LoopbackAddressesAreNotWarnedOf) {
  for (const char* bind : {"127.1", "127.0.0.2", "0x7f.1"}) {
    Preview preview(Work(), {"tessavane", "-i", "card.png", "--bind", bind},
                    fxtest::Stream::kCapture);
    const std::string line = preview.line();
    const std::optional<fxtest::Result> r = preview.Interrupt(30);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0) << bind << ": " << r->err;
    EXPECT_EQ(r->err.find("not only on this machine"), std::string::npos) << bind << ": " << r->err;
    if (std::string(bind) != "127.0.0.2") {
      EXPECT_EQ(line.rfind("preview: http://127.0.0.1:", 0), 0u) << bind << ": " << line;
    }
  }
}

// --save that cannot be written (here a pipe) is refused at start, before
// anything is tuned, not when the preview stops.
TEST_F(HostileTest, SaveThatCannotBeWrittenIsRefusedAtStart) {
  ASSERT_EQ(mkfifo((Work() / "pipe.json").c_str(), 0600), 0);
  const fxtest::Result r = fxtest::RunProgram(
      {FXHOST_EXE, "preview", "tessavane", "-i", "card.png", "--save", "pipe.json"},
      {.dir = Work(), .out = fxtest::Stream::kDiscard, .timeoutSeconds = 30});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("pipe.json"), std::string::npos) << r.err;
  fs::remove(Work() / "pipe.json");
}

// Ctrl-C during a long render cancels it: the tool ends at once with 0,
// not when the render would have ended (20 s here).
TEST_F(HostileTest, CtrlCDuringARenderEndsPromptly) {
  {
    std::ofstream tall(Work() / "tall.ppm", std::ios::binary);
    tall << "P6 32 20000 255\n" << std::string(size_t{32} * 20000 * 3, '\x80');
  }
  Preview preview(Work(),
                  {FXHOST_TEST_MODULE, "-i", "tall.ppm", "--set", "Slow=on", "--threads", "1"});
  ASSERT_TRUE(preview.up()) << preview.line();
  auto render = std::async(std::launch::async, [&] {
    return Exchange(preview.port(), Post(preview, "/api/render", "{}"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::optional<fxtest::Result> r = preview.Interrupt(10);
  ASSERT_TRUE(r) << "still rendering 10 s after Ctrl-C";
  EXPECT_EQ(r->code, 0);
  EXPECT_NE(render.get().status, 200);
  fs::remove(Work() / "tall.ppm");
}

}  // namespace
