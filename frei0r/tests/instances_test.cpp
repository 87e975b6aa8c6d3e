// frei0r instances rendering at once on threads of their own, through the
// modules as a frei0r host loads them: every frame equals the frame the same
// settings give when rendered alone. Also what a host may get wrong: values
// read back, indices out of range, frames rendered in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frei0r/frei0r_api.h"
#include "render_host/module.h"

namespace {

// The entry points of one frei0r module.
struct Frei0rModule {
  std::shared_ptr<render_host::Module> module;
  decltype(&f0r_init) init;
  decltype(&f0r_deinit) deinit;
  decltype(&f0r_get_plugin_info) pluginInfo;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) set;
  decltype(&f0r_get_param_value) get;
  decltype(&f0r_update) update;

  explicit Frei0rModule(const std::string& name, const std::string& folder = FX_FREI0R_DIR)
      : module(render_host::Module::LoadWithoutEntry(folder + "/" + name + ".so")) {
    Resolve(init, "f0r_init");
    Resolve(deinit, "f0r_deinit");
    Resolve(pluginInfo, "f0r_get_plugin_info");
    Resolve(construct, "f0r_construct");
    Resolve(destruct, "f0r_destruct");
    Resolve(set, "f0r_set_param_value");
    Resolve(get, "f0r_get_param_value");
    Resolve(update, "f0r_update");
  }
  template <typename F>
  void Resolve(F& f, const char* symbol) {
    f = reinterpret_cast<F>(module->Symbol(symbol));
    if (f == nullptr) throw std::runtime_error(std::string("no ") + symbol);
  }
};

// A value for f0r_set_param_value: a double, a position or a string.
struct Value {
  int index;
  double number = 0.0;
  f0r_param_position_t position{};
  std::string text;
  bool isText = false, isPosition = false;
};

Value Number(int index, double v) { return {index, v, {}, "", false, false}; }
Value Text(int index, std::string s) { return {index, 0.0, {}, std::move(s), true}; }
Value Position(int index, double x, double y) { return {index, 0.0, {x, y}, "", false, true}; }

void SetAll(const Frei0rModule& m, f0r_instance_t instance, const std::vector<Value>& values) {
  for (const Value& v : values) {
    if (v.isText) {
      const char* text = v.text.c_str();
      m.set(instance, &text, v.index);
    } else if (v.isPosition) {
      f0r_param_position_t p = v.position;
      m.set(instance, &p, v.index);
    } else {
      double d = v.number;
      m.set(instance, &d, v.index);
    }
  }
}

constexpr unsigned kWidth = 200, kHeight = 120;
constexpr int kFrames = 5;

// Frame f of a moving pattern: gradients and a disc, opaque.
std::vector<uint32_t> InputFrame(int f) {
  std::vector<uint32_t> frame(size_t{kWidth} * kHeight);
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      const double dx = x - 100.0 - 8 * f, dy = y - 60.0;
      const uint8_t px[4] = {static_cast<uint8_t>(x + 11 * f), static_cast<uint8_t>(2 * y),
                             static_cast<uint8_t>(std::hypot(dx, dy) < 35 ? 230 : 20), 255};
      std::memcpy(&frame[y * kWidth + x], px, 4);
    }
  }
  return frame;
}

struct Job {
  const char* module;
  std::vector<Value> values;
};

std::vector<std::vector<uint32_t>> RenderFrames(const Frei0rModule& m, const Job& job) {
  f0r_instance_t instance = m.construct(kWidth, kHeight);
  if (instance == nullptr) return {};
  SetAll(m, instance, job.values);
  std::vector<std::vector<uint32_t>> frames;
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint32_t> in = InputFrame(f);
    std::vector<uint32_t> out(in.size(), 0);
    m.update(instance, f / 10.0, in.data(), out.data());
    frames.push_back(std::move(out));
  }
  m.destruct(instance);
  return frames;
}

TEST(Frei0rInstances, RenderAtOnceOnTheirOwnThreadsAsAlone) {
  Frei0rModule tessavane("tessavane"), orrelin("orrelin");
  ASSERT_EQ(tessavane.init(), 1);
  ASSERT_EQ(orrelin.init(), 1);
  const Job jobs[] = {
      {"tessavane", {Number(0, 0.3), Number(2, 0.1), Position(3, 0.4, 0.6)}},
      {"tessavane", {Number(0, 0.8), Number(4, 0.5), Number(5, 1.0), Number(6, 1.0)}},
      {"orrelin", {Text(0, "M 10 100 C 60 0 140 0 190 100"), Number(3, 0.05), Number(5, 1.0)}},
  };
  auto moduleOf = [&](const Job& j) -> const Frei0rModule& {
    return std::string(j.module) == "orrelin" ? orrelin : tessavane;
  };
  std::vector<std::vector<std::vector<uint32_t>>> alone, together(std::size(jobs));
  for (const Job& j : jobs) alone.push_back(RenderFrames(moduleOf(j), j));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(jobs); ++i) {
    threads.emplace_back([&, i] { together[i] = RenderFrames(moduleOf(jobs[i]), jobs[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(jobs); ++i) {
    ASSERT_EQ(alone[i].size(), static_cast<size_t>(kFrames)) << "job " << i;
    EXPECT_NE(alone[i][0], InputFrame(0)) << "job " << i << " rendered nothing";
    EXPECT_TRUE(alone[i] == together[i]) << "job " << i;
  }
  tessavane.deinit();
  orrelin.deinit();
}

TEST(Frei0rInstances, HoldValuesAsSetAndSurviveHostMistakes) {
  Frei0rModule m("tessavane_map");
  ASSERT_EQ(m.init(), 1);
  f0r_plugin_info_t info{};
  m.pluginInfo(&info);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  // The mixer's map is its second input: no "Map Layer" string among its
  // parameters, so Angle is index 1.
  EXPECT_EQ(info.num_params, 6);
  f0r_instance_t instance = m.construct(kWidth, kHeight);
  ASSERT_NE(instance, nullptr);
  double angle = 0.0;
  m.get(instance, &angle, 1);
  EXPECT_EQ(angle, 0.0);
  double set = 0.375;
  m.set(instance, &set, 1);
  m.get(instance, &angle, 1);
  EXPECT_EQ(angle, 0.375);
  double ignored = 1.0;
  m.set(instance, &ignored, -1);
  m.set(instance, &ignored, 99);
  m.get(instance, &ignored, 99);
  m.set(instance, nullptr, 0);
  // A filter's update on a mixer: no map, so the render has none; nothing fails.
  const std::vector<uint32_t> in = InputFrame(0);
  std::vector<uint32_t> out(in.size());
  m.update(instance, 0.0, in.data(), out.data());
  m.update(instance, 0.0, nullptr, out.data());
  m.destruct(instance);
  m.deinit();
}

// A cleared map field is no map, as an empty path is no path: the frame
// stays as it is, and nothing is wrong.
TEST(Frei0rInstances, EmptyMapLayerIsNone) {
  Frei0rModule m("tessavane");
  ASSERT_EQ(m.init(), 1);
  const Job job{"tessavane", {Number(0, 0.8), Text(1, "  ")}};
  const std::vector<std::vector<uint32_t>> frames = RenderFrames(m, job);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames[0] == InputFrame(0));
  m.deinit();
}

// What a call writes on stderr.
class StderrCapture {
 public:
  StderrCapture() : path_(std::string("/tmp/fx_frei0r_stderr_") + std::to_string(::getpid())) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string Take() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path_.c_str());
    return s.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Effects that fail, one per way of failing: every frame is its input and
// the cause is told once for all of them.
struct EffectFailure {
  const char* effect;
  const char* mentions;
};

class Frei0rEffectFailures : public ::testing::TestWithParam<EffectFailure> {};

TEST_P(Frei0rEffectFailures, CopyEveryFrameAndSayWhyOnce) {
  const EffectFailure& c = GetParam();
  ::setenv("FXHOST_PLUGIN_PATH", FX_TEST_MODULE_DIR, 1);
  Frei0rModule m(std::string(c.effect) + "_frei0r", FX_FREI0R_TEST_MODULE_DIR);
  ASSERT_EQ(m.init(), 1);
  f0r_instance_t instance = m.construct(kWidth, kHeight);
  ASSERT_NE(instance, nullptr);
  StderrCapture capture;
  bool copied = true;
  for (int f = 0; f < 3; ++f) {
    const std::vector<uint32_t> in = InputFrame(f);
    std::vector<uint32_t> out(in.size(), 0);
    m.update(instance, f / 10.0, in.data(), out.data());
    copied = copied && out == in;
  }
  const std::string err = capture.Take();
  m.destruct(instance);
  m.deinit();
  EXPECT_TRUE(copied);
  const std::string prefix = std::string(c.effect) + "_frei0r: ";
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
}

const EffectFailure kEffectFailures[] = {
    {"fx_fails_on_row", "failed to render: the plug-in returned"},
    {"fx_fails_global_setup", "global setup failed"},
};

INSTANTIATE_TEST_SUITE_P(Frei0r, Frei0rEffectFailures, ::testing::ValuesIn(kEffectFailures),
                         [](const auto& info) { return std::string(info.param.effect); });

// A path longer than the path bound is refused before the effect would build
// its table of points along it (gigabytes for this one): the frames are
// copied, and why is told once, as the command line refuses it.
TEST(Frei0rInstances, PathsLongerThanTheBoundAreRefused) {
  Frei0rModule m("orrelin");
  ASSERT_EQ(m.init(), 1);
  f0r_instance_t instance = m.construct(kWidth, kHeight);
  ASSERT_NE(instance, nullptr);
  StderrCapture capture;
  SetAll(m, instance, {Text(0, "M 0 0 L 1000000000 0")});
  bool copied = true;
  for (int f = 0; f < 2; ++f) {
    const std::vector<uint32_t> in = InputFrame(f);
    std::vector<uint32_t> out(in.size(), 0);
    m.update(instance, f / 10.0, in.data(), out.data());
    copied = copied && out == in;
  }
  const std::string err = capture.Take();
  m.destruct(instance);
  m.deinit();
  EXPECT_TRUE(copied);
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  EXPECT_NE(err.find("parameter 'Path' is 1000000000 pixels long"), std::string::npos) << err;
}

}  // namespace
