// The preview server through a real HTTP client: renders against `fxhost
// render`, the token, the folders files may come from, and bad requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/image_file.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

using fxtest::ReadFile;
using fxtest::WriteFile;

// fxhost with `args` in `dir`, with the build's plug-ins only.
fxtest::Child StartTool(const fs::path& dir, std::vector<std::string> args,
                        fxtest::RunOptions options) {
  args.insert(args.begin(), FXHOST_EXE);
  options.dir = dir;
  options.unsetEnv = {"FXHOST_PLUGIN_PATH"};
  return fxtest::Child(args, options);
}

// Runs fxhost to its end in `dir`; returns the exit code.
int RunTool(const fs::path& dir, std::vector<std::string> args) {
  args.push_back("-q");
  return StartTool(dir, args, {.out = fxtest::Stream::kDiscard, .err = fxtest::Stream::kDiscard})
      .Wait()
      .code;
}

// `fxhost preview` running in `dir`, from its printed address to Ctrl-C.
class Preview {
 public:
  Preview(const fs::path& dir, const std::vector<std::string>& args)
      : child_(StartTool(dir, Command(args),
                         {.out = fxtest::Stream::kPipe, .err = fxtest::Stream::kInherit})) {
    // The one line: "preview: http://127.0.0.1:PORT/?token=TOKEN".
    std::string line;
    char c;
    pollfd p{child_.outPipe(), POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(child_.outPipe(), &c, 1) == 1 && c != '\n') line += c;
    line_ = line;
    const std::string prefix = "preview: http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return;
    const size_t slash = line.find('/', prefix.size());
    port_ = std::stoi(line.substr(prefix.size(), slash - prefix.size()));
    token_ = line.substr(line.find("token=") + 6);
  }
  ~Preview() {
    if (child_.pid() > 0) Stop();
  }

  bool up() const { return port_ > 0 && token_.size() == 32; }
  const std::string& line() const { return line_; }
  const std::string& token() const { return token_; }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    return client;
  }
  httplib::Headers Auth() const { return {{"X-Preview-Token", token_}}; }
  httplib::Result Render(const Json& body) const {
    return Client().Post("/api/render", Auth(), body.dump(), "application/json");
  }
  httplib::Result Get(const std::string& path) const { return Client().Get(path, Auth()); }

  // Ctrl-C; the exit code.
  int Stop() {
    kill(child_.pid(), SIGINT);
    return child_.Wait().code;
  }

 private:
  static std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> command{"preview"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  fxtest::Child child_;
  int port_ = 0;
  std::string token_, line_;
};

std::string ErrorOf(const httplib::Result& r) {
  if (!r) return "(no answer)";
  try {
    return Json::parse(r->body).at("error").get<std::string>();
  } catch (const std::exception&) {
    return "(no JSON message: " + r->body.substr(0, 80) + ")";
  }
}

// The example pictures in work/, and a folder beside it that the preview
// must not read from.
class PreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gTemp.emplace("fxhost_preview");
    gRoot = gTemp->path();
    fs::create_directories(gRoot / "work");
    fs::create_directories(gRoot / "secret");
    ASSERT_EQ(fxtest::RunProgram({FXHOST_MAKE_EXAMPLES, Work().string()},
                                 {.out = fxtest::Stream::kDiscard, .err = fxtest::Stream::kInherit})
                  .code,
              0);
    fs::copy_file(Work() / "blob.png", gRoot / "secret" / "blob.png");
    WriteFile(gRoot / "secret" / "m.svg", "<svg><path d=\"M 10 10 L 200 200\"/></svg>");
    fs::copy_file(FXHOST_FLOW_JOB, Work() / "flow.json");
    // A layer sequence whose frames differ, a movie of it in two
    // containers, and a job that renders with the sequence.
    const char* const pictures[] = {"ramp.png", "waves.png", "blob.png"};
    for (int f = 1; f <= 10; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "lay_%04d.png", f);
      fs::copy_file(Work() / pictures[f % 3], Work() / name);
    }
    for (const char* movie : {"movie.mp4", "movie.mkv"}) {
      ASSERT_EQ(RunTool(Work(), {"render", "tessavane", "-i", "lay_%04d.png", "--frames", "1-10",
                                 "-o", movie}),
                0);
    }
    WriteFile(Work() / "seq.json",
              R"({"plugin": "tessavane", "input": "card.png", "frames": "1-10",
                  "params": {"Map Layer": "lay_%04d.png", "Displacement Amount": 900}})");
  }
  static void TearDownTestSuite() { gTemp.reset(); }
  static fs::path Work() { return gRoot / "work"; }
  static fs::path Secret() { return gRoot / "secret"; }

  static inline std::optional<fxtest::TempDir> gTemp;
  static inline fs::path gRoot;
};

// A preview, a request, and the command line that must give the same file.
struct SameAsRender {
  const char* name;
  std::vector<std::string> previewArgs;
  Json request;
  std::vector<std::string> renderArgs;  // -o out.png follows
  const char* output;                   // the file the render writes
};

class PreviewRenders : public PreviewTest, public ::testing::WithParamInterface<SameAsRender> {};

const SameAsRender kSameAsRender[] = {
    {"SettingsFromTheCommandLine",
     {"tessavane", "-i", "card.png", "--set", "Map Layer=blob.png", "--set",
      "Displacement Amount=1500"},
     Json::object(),
     {"render", "tessavane", "-i", "card.png", "--set", "Map Layer=blob.png", "--set",
      "Displacement Amount=1500", "-o", "out.png"},
     "out.png"},
    {"SettingsFromTheRequest",
     {"tessavane", "-i", "card.png"},
     {{"params",
       {{"Map Layer", "waves.png"},
        {"Displacement Amount", 800},
        {"Angle", 90},
        {"Offset", {100.5, 20}},
        {"Smooth Map Layer", "5x5"},
        {"Antialiasing", true}}}},
     {"render", "tessavane", "-i", "card.png", "--set", "Map Layer=waves.png", "--set",
      "Displacement Amount=800", "--set", "Angle=90", "--set", "Offset=100.5,20", "--set",
      "Smooth Map Layer=5x5", "--set", "Antialiasing=on", "-o", "out.png"},
     "out.png"},
    {"ReducedResolution",
     {"orrelin", "-i", "card.png", "--mask", "M 40 300 L 200 80 L 420 280 L 600 60", "--set",
      "Path=1", "--set", "Map Layer=ramp.png", "--set", "Displacement Amount=30"},
     {{"resolution", "half"}},
     {"render", "orrelin", "-i", "card.png", "--mask", "M 40 300 L 200 80 L 420 280 L 600 60",
      "--set", "Path=1", "--set", "Map Layer=ramp.png", "--set", "Displacement Amount=30",
      "--resolution", "half", "-o", "out.png"},
     "out.png"},
    {"CompressionOfTheJob",
     {"tessavane", "-i", "card.png", "--set", "Map Layer=blob.png"},
     {{"compression", "9"}},
     {"render", "tessavane", "-i", "card.png", "--set", "Map Layer=blob.png", "--compression", "9",
      "-o", "out.png"},
     "out.png"},
    {"KeyframedJobAtAFrame",
     {"--job", "flow.json", "-i", "card.png"},
     {{"frame", 8}},
     {"render", "--job", "flow.json", "-i", "card.png", "--frames", "8-8", "-o", "out_%04d.png"},
     "out_0008.png"},
    {"FramePatternLayer",
     {"tessavane", "-i", "card.png", "--frames", "1-10", "--set", "Map Layer=lay_%04d.png"},
     {{"frame", 8}},
     {"render", "tessavane", "-i", "card.png", "--frames", "8-8", "--set", "Map Layer=lay_%04d.png",
      "-o", "out_%04d.png"},
     "out_0008.png"},
    {"JobWithAFramePatternLayer",
     {"--job", "seq.json"},
     {{"frame", 8}},
     {"render", "--job", "seq.json", "--frames", "8-8", "-o", "out_%04d.png"},
     "out_0008.png"},
    {"MovieLayer",
     {"tessavane", "-i", "card.png", "--frames", "1-10", "--set", "Map Layer=movie.mp4"},
     {{"frame", 8}},
     {"render", "tessavane", "-i", "card.png", "--frames", "8-8", "--set", "Map Layer=movie.mp4",
      "-o", "out_%04d.png"},
     "out_0008.png"},
    {"Mp4InputAtAFrame",
     {"tessavane", "-i", "movie.mp4", "--set", "Map Layer=blob.png"},
     {{"frame", 8}},
     {"render", "tessavane", "-i", "movie.mp4", "--frames", "8-8", "--set", "Map Layer=blob.png",
      "-o", "out_%04d.png"},
     "out_0008.png"},
    {"MkvInputAtAFrame",
     {"orrelin", "-i", "movie.mkv", "--mask", "M 40 300 L 600 60", "--set", "Path=1"},
     {{"frame", 8}},
     {"render", "orrelin", "-i", "movie.mkv", "--frames", "8-8", "--mask", "M 40 300 L 600 60",
      "--set", "Path=1", "-o", "out_%04d.png"},
     "out_0008.png"},
};

// The preview's PNG is the file `fxhost render` writes with the same
// settings, and the preview's job renders it again.
TEST_P(PreviewRenders, AsTheCommandLineDoes) {
  const SameAsRender& c = GetParam();
  Preview preview(Work(), c.previewArgs);
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto r = preview.Render(c.request);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << ErrorOf(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_FALSE(r->get_header_value("X-Render-Ms").empty());

  ASSERT_EQ(RunTool(Work(), c.renderArgs), 0);
  EXPECT_TRUE(r->body == ReadFile(Work() / c.output)) << "the preview's PNG differs";
  fs::remove(Work() / c.output);

  // The job holds what was rendered, at full resolution.
  if (c.request.contains("resolution")) return;
  const auto job = preview.Get("/api/job");
  ASSERT_TRUE(job && job->status == 200);
  WriteFile(Work() / "saved.json", job->body);
  std::vector<std::string> fromJob{"render", "--job", "saved.json", "-o", "out_%04d.png"};
  if (c.request.contains("frame")) {
    fromJob.insert(fromJob.end(), {"--frames", "8-8"});
  } else {
    fromJob[4] = "out.png";
  }
  ASSERT_EQ(RunTool(Work(), fromJob), 0) << job->body;
  EXPECT_TRUE(r->body == ReadFile(Work() / c.output)) << "the job renders other pixels";
  fs::remove(Work() / c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewRenders, ::testing::ValuesIn(kSameAsRender),
                         [](const auto& info) { return std::string(info.param.name); });

// One preview serves request after request from the same instance: each
// renders as `fxhost render` renders its settings alone, whether the
// resolution, a layer or a mask file changed since the one before.
TEST_F(PreviewTest, RequestsInTurnRenderAsEachAlone) {
  WriteFile(Work() / "turn.svg", "<svg><path d=\"M 40 300 L 600 60\"/></svg>");
  const std::vector<std::string> base{"orrelin", "-i",        "card.png",
                                      "--mask",  "@turn.svg", "--set",
                                      "Path=1",  "--set",     "Displacement Amount=30"};
  Preview preview(Work(), base);
  ASSERT_TRUE(preview.up()) << preview.line();
  const struct {
    Json request;
    const char* maskFile;  // written before the request, when given
    std::vector<std::string> renderArgs;
  } turns[] = {
      {Json::object(), nullptr, {}},
      {{{"resolution", "half"}}, nullptr, {"--resolution", "half"}},
      {{{"resolution", "half"},
        {"params", {{"Path", 1}, {"Map Layer", "waves.png"}, {"Displacement Amount", 30}}}},
       nullptr,
       {"--resolution", "half", "--set", "Map Layer=waves.png"}},
      {{{"params", {{"Path", 1}, {"Map Layer", "waves.png"}, {"Displacement Amount", 30}}}},
       "<svg><path d=\"M 40 40 L 300 320 L 600 40\"/></svg>",
       {"--set", "Map Layer=waves.png"}},
  };
  for (size_t i = 0; i < std::size(turns); ++i) {
    if (turns[i].maskFile) WriteFile(Work() / "turn.svg", turns[i].maskFile);
    const auto r = preview.Render(turns[i].request);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << i << ": " << ErrorOf(r);
    std::vector<std::string> args{"render"};
    args.insert(args.end(), base.begin(), base.end());
    args.insert(args.end(), turns[i].renderArgs.begin(), turns[i].renderArgs.end());
    args.insert(args.end(), {"-o", "turn.png"});
    ASSERT_EQ(RunTool(Work(), args), 0) << i;
    EXPECT_TRUE(r->body == ReadFile(Work() / "turn.png")) << "request " << i << " differs";
  }
  fs::remove(Work() / "turn.png");
  fs::remove(Work() / "turn.svg");
}

// What the page asks for: the pixels of the file `fxhost render` writes,
// decoded, RGBA rows with their size in headers; 16-bit renders as the
// PNG's 16-bit values. Grey, opaque, reduced, 16-bit and movie renders.
const SameAsRender kPixelsAsRender[] = {
    {"Opaque",
     {"tessavane", "-i", "card.png", "--set", "Map Layer=blob.png", "--set",
      "Displacement Amount=1500"},
     Json::object(),
     {"render", "tessavane", "-i", "card.png", "--set", "Map Layer=blob.png", "--set",
      "Displacement Amount=1500", "-o", "out.png"},
     "out.png"},
    {"ReducedToAThird",
     {"orrelin", "-i", "card.png", "--mask", "M 40 300 L 200 80 L 420 280 L 600 60", "--set",
      "Path=1", "--set", "Map Layer=ramp.png", "--set", "Displacement Amount=30"},
     {{"resolution", "third"}},
     {"render", "orrelin", "-i", "card.png", "--mask", "M 40 300 L 200 80 L 420 280 L 600 60",
      "--set", "Path=1", "--set", "Map Layer=ramp.png", "--set", "Displacement Amount=30",
      "--resolution", "third", "-o", "out.png"},
     "out.png"},
    {"SixteenBit",
     {"tessavane", "-i", "card.png", "--depth", "16", "--set", "Map Layer=waves.png"},
     Json::object(),
     {"render", "tessavane", "-i", "card.png", "--depth", "16", "--set", "Map Layer=waves.png",
      "-o", "out.png"},
     "out.png"},
    {"MovieAtAFrame",
     {"tessavane", "-i", "movie.mkv", "--set", "Map Layer=blob.png"},
     {{"frame", 8}, {"resolution", "half"}},
     {"render", "tessavane", "-i", "movie.mkv", "--frames", "8-8", "--set", "Map Layer=blob.png",
      "--resolution", "half", "-o", "out_%04d.png"},
     "out_0008.png"},
};

class PreviewPixels : public PreviewTest, public ::testing::WithParamInterface<SameAsRender> {};

TEST_P(PreviewPixels, AreThoseOfTheRenderedFile) {
  const SameAsRender& c = GetParam();
  Preview preview(Work(), c.previewArgs);
  ASSERT_TRUE(preview.up()) << preview.line();
  httplib::Headers headers = preview.Auth();
  headers.emplace("Accept", "application/octet-stream");
  const auto r =
      preview.Client().Post("/api/render", headers, c.request.dump(), "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << ErrorOf(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
  ASSERT_EQ(RunTool(Work(), c.renderArgs), 0);
  const fs::path out = Work() / c.output;
  const media::ImageHeader header = media::ReadImageHeader(out.string(), "out");
  const render_host::World file = media::ReadImage(
      out.string(), header.deep ? render_host::Depth::k16 : render_host::Depth::k8, "out");
  fs::remove(out);
  EXPECT_EQ(r->get_header_value("X-Image-Width"), std::to_string(file.width()));
  EXPECT_EQ(r->get_header_value("X-Image-Height"), std::to_string(file.height()));
  EXPECT_EQ(r->get_header_value("X-Image-Format"), header.deep ? "rgba16be" : "rgba8");
  const size_t bytesPerPixel = header.deep ? 8 : 4;
  ASSERT_EQ(r->body.size(), static_cast<size_t>(file.width()) * file.height() * bytesPerPixel);
  const auto* b = reinterpret_cast<const unsigned char*>(r->body.data());
  size_t differ = 0;
  for (int y = 0; y < file.height(); ++y) {
    for (int x = 0; x < file.width(); ++x, b += bytesPerPixel) {
      uint32_t got[4], want[4];
      if (header.deep) {
        const PF_Pixel16& p = file.At16(x, y);
        const uint16_t w[4] = {p.red, p.green, p.blue, p.alpha};
        for (size_t k = 0; k < 4; ++k) {
          got[k] = (uint32_t{b[2 * k]} << 8) | b[2 * k + 1];
          want[k] = media::WorldToFile16(w[k]);
        }
      } else {
        const PF_Pixel& p = file.At8(x, y);
        const uint8_t w[4] = {p.red, p.green, p.blue, p.alpha};
        for (int k = 0; k < 4; ++k) got[k] = b[k], want[k] = w[k];
      }
      differ += !std::equal(got, got + 4, want);
    }
  }
  EXPECT_EQ(differ, 0u) << "pixels differ from " << c.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewPixels, ::testing::ValuesIn(kPixelsAsRender),
                         [](const auto& info) { return std::string(info.param.name); });

// A float render is shown through the stated view: linear values times
// 2^exposure, clamped, sRGB-encoded to 8 bits; the float file `fxhost
// render` writes holds the values viewed.
TEST_F(PreviewTest, FloatRenderIsShownThroughTheView) {
  Preview preview(Work(), {"tessavane", "-i", "hdr.exr"});
  ASSERT_TRUE(preview.up()) << preview.line();
  httplib::Headers headers = preview.Auth();
  headers.emplace("Accept", "application/octet-stream");
  const auto r =
      preview.Client().Post("/api/render", headers, R"({"exposure": -2})", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << ErrorOf(r);
  EXPECT_EQ(r->get_header_value("X-Image-Format"), "rgba8");
  ASSERT_EQ(RunTool(Work(), {"render", "tessavane", "-i", "hdr.exr", "-o", "hdr_view.tif"}), 0);
  const render_host::World file =
      media::ReadImage((Work() / "hdr_view.tif").string(), render_host::Depth::kFloat, "out");
  fs::remove(Work() / "hdr_view.tif");
  ASSERT_EQ(r->body.size(), static_cast<size_t>(file.width()) * file.height() * 4);
  auto srgb = [](double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    return std::lround(255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055));
  };
  const auto* b = reinterpret_cast<const unsigned char*>(r->body.data());
  size_t differ = 0, bright = 0;
  for (int y = 0; y < file.height(); ++y) {
    for (int x = 0; x < file.width(); ++x, b += 4) {
      const PF_PixelFloat& p = file.AtFloat(x, y);
      const long want[4] = {srgb(p.red / 4.0), srgb(p.green / 4.0), srgb(p.blue / 4.0),
                            std::lround(std::clamp(p.alpha, 0.0f, 1.0f) * 255.0f)};
      differ += !(b[0] == want[0] && b[1] == want[1] && b[2] == want[2] && b[3] == want[3]);
      bright += p.red > 1.0f ? 1 : 0;
    }
  }
  EXPECT_GT(bright, 0u) << "hdr.exr has no value above 1 to show";
  EXPECT_EQ(differ, 0u);
}

TEST_F(PreviewTest, RefusesRequestsWithoutTheToken) {
  Preview preview(Work(), {"tessavane", "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  httplib::Client client = preview.Client();
  const std::string wrong(32, '0');
  for (const char* path : {"/", "/api/params", "/api/job", "/api/input", "/nowhere"}) {
    for (const std::string& query : {std::string(), "?token=" + wrong, std::string("?token=")}) {
      const auto r = client.Get(path + query);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403) << path << query;
      EXPECT_NE(ErrorOf(r).find("token"), std::string::npos) << path << query;
    }
  }
  const auto post =
      client.Post("/api/render", {{"X-Preview-Token", wrong}}, "{}", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  // The token in the address serves the page.
  const auto page = client.Get("/?token=" + preview.token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<script>"), std::string::npos);
}

// Files only from the folders given and the working directory: neither
// ".." nor a symbolic link leads out of them.
TEST_F(PreviewTest, RefusesFilesOutsideItsFolders) {
  fs::create_symlink(Secret() / "blob.png", Work() / "link.png");
  fs::create_directory_symlink(Secret(), Work() / "linked");
  Preview preview(Work(),
                  {"orrelin", "-i", "card.png", "--set", "Path=1", "--mask", "M 0 0 L 9 9"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const std::string outside[] = {"../secret/blob.png", (Secret() / "blob.png").string(), "link.png",
                                 "linked/blob.png", "./linked/../linked/blob.png"};
  for (const std::string& file : outside) {
    const auto r = preview.Render({{"params", {{"Map Layer", file}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << file << ": " << ErrorOf(r);
    EXPECT_NE(ErrorOf(r).find("outside"), std::string::npos) << file;
  }
  const auto mask = preview.Render({{"masks", {"@../secret/m.svg"}}});
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->status, 403) << ErrorOf(mask);
  const auto shapes = preview.Client().Post(
      "/api/masks", preview.Auth(), Json{{"masks", {"@linked/m.svg"}}}.dump(), "application/json");
  ASSERT_TRUE(shapes);
  EXPECT_EQ(shapes->status, 403) << ErrorOf(shapes);
  // A file of the working directory is fine.
  const auto inside = preview.Render({{"params", {{"Map Layer", "blob.png"}}}});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->status, 200) << ErrorOf(inside);
  fs::remove(Work() / "link.png");
  fs::remove(Work() / "linked");
}

struct BadRequest {
  const char* name;
  std::string body;
  int status;
  const char* message;  // a part of the JSON message
};

class PreviewBadRequests : public PreviewTest, public ::testing::WithParamInterface<BadRequest> {};

std::string ManyVertices(int n) {
  std::string d = "M 0 0";
  for (int i = 1; i < n; ++i) d += " L " + std::to_string(i % 600) + " " + std::to_string(i % 300);
  return Json{{"masks", {d}}}.dump();
}

const BadRequest kBadRequests[] = {
    {"NotJson", "{\"params\": ", 400, "not JSON"},
    {"NotAnObject", "[1, 2]", 400, "object"},
    {"UnknownKey", R"({"colour": 1})", 400, "'colour'"},
    {"KeyGivenTwice", R"({"params": {"Angle": 10, "Angle": 20}})", 400, "given twice"},
    {"UnknownParameter", R"({"params": {"Amount": 3}})", 400, "'Amount'"},
    {"BadChoice", R"({"params": {"Layer Tiling": "Spiral"}})", 400, "Layer Tiling"},
    {"NoSuchMask", R"({"params": {"Path": 7}})", 400, "Path"},
    {"BadPathData", R"({"masks": ["M 0 0 C 1"]})", 400, "mask"},
    {"BadResolution", R"({"resolution": "tenth"})", 400, "full, half, third or quarter"},
    {"OtherPlugin", R"({"plugin": "tessavane"})", 400, "plugin"},
    {"OtherInput", R"({"input": "blob.png"})", 400, "input"},
    {"FrameNotWhole", R"({"frame": 1.5})", 400, "frame"},
    {"ExposureOutOfRange", R"({"exposure": 99})", 400, "stops from -20 to 20"},
    {"MissingLayerFile", R"({"params": {"Map Layer": "nothing.png"}})", 422, "nothing.png"},
    {"TooManyVertices", ManyVertices(10001), 400, "10000"},
    {"NestedTooDeep",
     R"({"params": {"Angle": )" + std::string(200000, '[') + std::string(200000, ']') + "}}", 400,
     "deeper"},
    {"BodyOverOneMegabyte", R"({"masks": [")" + std::string(1 << 20, ' ') + R"("]})", 413,
     "larger than"},
};

// Each is answered with a 4xx and a message naming the culprit, and the
// server renders the next request.
TEST_P(PreviewBadRequests, AreAnsweredWithAMessage) {
  const BadRequest& c = GetParam();
  Preview preview(Work(),
                  {"orrelin", "-i", "card.png", "--mask", "M 40 300 L 600 60", "--set", "Path=1"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto r = preview.Client().Post("/api/render", preview.Auth(), c.body, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status) << ErrorOf(r);
  EXPECT_NE(ErrorOf(r).find(c.message), std::string::npos) << ErrorOf(r);
  const auto next = preview.Render(Json::object());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200) << ErrorOf(next);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewBadRequests, ::testing::ValuesIn(kBadRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// The layer menu offers the image files beside the input, each sequence of
// numbered files once as the pattern a render reads at its frame.
TEST_F(PreviewTest, LayerMenuOffersSequencesOnce) {
  const fs::path menu = gRoot / "menu";
  fs::create_directories(menu);
  for (const char* f : {"card.png", "a_0001.png", "a_0002.png", "a_0003.png", "b1.png", "b2.png",
                        "b10.png", "c_07.png", "e01.png", "e2.png", "notes.txt"}) {
    fs::copy_file(Work() / "blob.png", menu / f);
  }
  Preview preview(menu, {"tessavane", "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto r = preview.Get("/api/params");
  ASSERT_TRUE(r && r->status == 200) << ErrorOf(r);
  std::vector<std::string> expected{"self", "none"};
  // e01 and e2 are not one sequence: a number padded, the other not.
  for (const char* f : {"a_%04d.png", "b%d.png", "c_07.png", "card.png", "e01.png", "e2.png"}) {
    expected.push_back((menu / f).string());
  }
  EXPECT_EQ(Json::parse(r->body)["layers"].get<std::vector<std::string>>(), expected) << r->body;
}

// A failed render is answered with the plug-in's error; the server stays up
// and the failed settings do not become current.
TEST_F(PreviewTest, RenderErrorKeepsTheServerUp) {
  Preview preview(Work(), {FXHOST_TEST_MODULE, "-i", "card.png"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto failed = preview.Render({{"params", {{"Error Code", 4}}}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_NE(ErrorOf(failed).find("failed"), std::string::npos) << ErrorOf(failed);
  const auto job = preview.Get("/api/job");
  ASSERT_TRUE(job);
  EXPECT_FALSE(Json::parse(job->body)["params"].contains("Error Code")) << job->body;
  const auto next = preview.Render(Json::object());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200) << ErrorOf(next);
}

// A newer request cancels the render running: it ends early, answered 409
// as cancelled (the effect stopped at a row, so no image is sent), and of two
// requests sent during it, one is rendered and the other, overtaken while it
// waited, is answered 409 too (which one depends on which the server saw
// first).
TEST_F(PreviewTest, NewerRequestCancelsTheRunningOne) {
  Preview preview(Work(),
                  {FXHOST_TEST_MODULE, "-i", "card.png", "--set", "Slow=on", "--threads", "1"});
  ASSERT_TRUE(preview.up()) << preview.line();
  auto send = [&] {
    return std::async(std::launch::async, [&] { return preview.Render(Json::object()); });
  };
  auto running = send();  // 360 rows at a millisecond each at least
  // Well into the render, which has started long before.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto first = send();
  auto second = send();
  const auto a = running.get(), b = first.get(), c = second.get();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->status, 409) << ErrorOf(a);
  EXPECT_NE(ErrorOf(a).find("cancelled by a newer render request"), std::string::npos)
      << ErrorOf(a);
  EXPECT_EQ(std::min(b->status, c->status), 200);
  EXPECT_EQ(std::max(b->status, c->status), 409) << ErrorOf(b->status == 409 ? b : c);
  // The one rendered is the whole image, as a render without the others.
  const auto& done = b->status == 200 ? b : c;
  const auto alone = preview.Render(Json::object());
  ASSERT_TRUE(alone && alone->status == 200) << ErrorOf(alone);
  EXPECT_TRUE(done->body == alone->body);
}

// Ctrl-C ends the server with 0 and --save writes the page's settings as a
// job, its files relative to the job's folder.
TEST_F(PreviewTest, CtrlCSavesTheJob) {
  fs::create_directories(Work() / "jobs");
  Preview preview(Work(), {"tessavane", "-i", "card.png", "--save", "jobs/tuned.json"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto r =
      preview.Render({{"params", {{"Map Layer", "blob.png"}, {"Displacement Amount", 700}}}});
  ASSERT_TRUE(r && r->status == 200) << ErrorOf(r);
  EXPECT_EQ(preview.Stop(), 0);
  const Json saved = Json::parse(ReadFile(Work() / "jobs" / "tuned.json"));
  EXPECT_EQ(saved["input"], "../card.png");
  EXPECT_EQ(saved["params"]["Map Layer"], "../blob.png");
  ASSERT_EQ(RunTool(Work(), {"render", "--job", "jobs/tuned.json", "-o", "out.png"}), 0);
  EXPECT_TRUE(r->body == ReadFile(Work() / "out.png"));
  fs::remove(Work() / "out.png");
}

// A mask longer than the path bound is refused before the effect would walk
// it, as render refuses it, and the server renders the next request.
TEST_F(PreviewTest, KeepsThePathBound) {
  Preview preview(Work(),
                  {"orrelin", "-i", "card.png", "--mask", "M 40 300 L 600 60", "--set", "Path=1"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto r = preview.Render({{"masks", {"M 0 0 L 50000000000 0"}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 422) << ErrorOf(r);
  EXPECT_NE(ErrorOf(r).find("masks[0]"), std::string::npos) << ErrorOf(r);
  EXPECT_NE(ErrorOf(r).find("pixels long at frame 0"), std::string::npos) << ErrorOf(r);
  const auto next = preview.Render({{"masks", {"M 40 300 L 600 60"}}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200) << ErrorOf(next);
}

// Runs `fxhost preview ARGS` in `dir`, which must end by itself; its exit
// code and standard error.
std::pair<int, std::string> PreviewExit(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{FXHOST_EXE, "preview"};
  argv.insert(argv.end(), args.begin(), args.end());
  fxtest::RunOptions options;
  options.dir = dir;
  options.out = fxtest::Stream::kDiscard;
  options.timeoutSeconds = 30;
  const fxtest::Result r = fxtest::RunProgram(argv, options);
  return {r.code, r.err};
}

// --save never names a file the preview reads (by device and inode, so a
// hard link is that file) nor a symbolic link: refused before serving, and
// the file is left as it was.
TEST_F(PreviewTest, SaveNeverReplacesWhatItReads) {
  fs::create_hard_link(Work() / "blob.png", Work() / "hard.png");
  fs::create_symlink("elsewhere.json", Work() / "link.json");
  WriteFile(Work() / "masks.svg", "<svg><path d=\"M 10 10 L 200 200\"/></svg>");
  const std::vector<std::string> base{
      "orrelin", "-i", "card.png", "--set", "Map Layer=blob.png", "--mask", "@masks.svg"};
  const struct {
    std::vector<std::string> args;
    const char* save;
    const char* message;
  } cases[] = {
      {base, "card.png", "which the preview reads"},
      {base, "hard.png", "which the preview reads"},
      {base, "masks.svg", "which the preview reads"},
      {base, "link.json", "symbolic link"},
      {{"--job", "seq.json"}, "seq.json", "which the preview reads"},
      {{"--job", "seq.json"}, "lay_0004.png", "which the preview reads"},
  };
  for (const auto& c : cases) {
    const std::string before = ReadFile(Work() / c.save);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--save", c.save});
    const auto [code, err] = PreviewExit(Work(), args);
    EXPECT_EQ(code, 2) << c.save << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.save << ": " << err;
    EXPECT_EQ(ReadFile(Work() / c.save), before) << c.save;
  }
  EXPECT_FALSE(fs::exists(Work() / "elsewhere.json"));
  fs::remove(Work() / "hard.png");
  fs::remove(Work() / "link.json");
  fs::remove(Work() / "masks.svg");
}

}  // namespace

// The saved job holds every setting the preview takes, the movie encoder
// too, whether from the command line or from the job it opened.
TEST_F(PreviewTest, SavedJobKeepsTheCodec) {
  {
    Preview preview(Work(), {"tessavane", "-i", "card.png", "--codec", "libx264"});
    ASSERT_TRUE(preview.up()) << preview.line();
    const auto job = preview.Get("/api/job");
    ASSERT_TRUE(job && job->status == 200);
    EXPECT_EQ(Json::parse(job->body)["codec"], "libx264") << job->body;
  }
  WriteFile(Work() / "movie.json",
            R"({"plugin": "tessavane", "input": "card.png", "output": "movie.mkv",
                "codec": "ffv1", "depth": 16})");
  Preview preview(Work(), {"--job", "movie.json"});
  ASSERT_TRUE(preview.up()) << preview.line();
  const auto job = preview.Get("/api/job");
  ASSERT_TRUE(job && job->status == 200);
  const Json saved = Json::parse(job->body);
  EXPECT_EQ(saved["codec"], "ffv1") << job->body;
  EXPECT_EQ(saved["depth"], 16) << job->body;
  const auto r = preview.Render({{"codec", "ffv1"}});
  EXPECT_TRUE(r && r->status == 200) << ErrorOf(r);
}

// A job file may not bring native code along, in the preview as in render:
// its module path is refused before anything is loaded or served.
TEST_F(PreviewTest, JobNamingAModuleFileIsRefused) {
  WriteFile(Work() / "module.json", R"({"plugin": "./evil.so", "input": "card.png"})");
  const fxtest::Result r = StartTool(Work(), {"preview", "--job", "module.json"},
                                     {.out = fxtest::Stream::kDiscard, .timeoutSeconds = 30})
                               .Wait();
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("--allow-job-modules"), std::string::npos) << r.err;
}
