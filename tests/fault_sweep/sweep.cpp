// The fault sweep's driver: lives, the probe that tells pixels apart, and the
// checks every faulted life must pass.
#include "sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "plugin_api/pf_api.h"

namespace sweep {
namespace {

// ---- The probe -------------------------------------------------------------
// The plug-in's basic suite is swapped for one that hands out the host's
// suites unchanged, except that each iterate's pixel function is wrapped to
// note where each pixel's calls start. With one thread the host calls pixels
// in order, so the clean life says which pixel the k-th call belongs to.

struct Probe {
  SPBasicSuite* host = nullptr;
  render_host::Accounting* accounting = nullptr;
  std::vector<PixelStart>* pixels = nullptr;
  int pass = 0;
  PF_Iterate8Suite1 real8{};
  PF_Iterate16Suite1 real16{};
  PF_IterateFloatSuite1 realFloat{};
};
Probe* gProbe = nullptr;  // one life at a time: the sweep is serial

// Carries the plug-in's own refcon and function through the host's single refcon. It lives on the
// stack of the wrapping iterate call, so the host must be done with the pixels before that call
// returns.
template <class Func>
struct Wrapped {
  void* refcon;
  Func fn;
};

// The total is taken before the pixel makes any call, so its first host call has the number
// callsBefore + 1. An exception must not escape into the host's loop, hence noexcept and the
// catch.
void Note(int32_t x, int32_t y) noexcept {
  try {
    gProbe->pixels->push_back(PixelStart{gProbe->pass, x, y, gProbe->accounting->TotalCalls()});
  } catch (...) {
    // A lost note only blurs the mapping of the clean life, which is checked.
  }
}

PF_Err Trampoline8(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
  auto* w = static_cast<Wrapped<PF_IteratePixel8Func>*>(refcon);
  Note(x, y);
  return w->fn(w->refcon, x, y, in, out);
}

PF_Err Trampoline16(void* refcon, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out) {
  auto* w = static_cast<Wrapped<PF_IteratePixel16Func>*>(refcon);
  Note(x, y);
  return w->fn(w->refcon, x, y, in, out);
}

PF_Err TrampolineFloat(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out) {
  auto* w = static_cast<Wrapped<PF_IteratePixelFloatFunc>*>(refcon);
  Note(x, y);
  return w->fn(w->refcon, x, y, in, out);
}

PF_Err ProbeIterate8(PF_InData* in, int32_t base, int32_t final, PF_EffectWorld* src,
                     const PF_LRect* area, void* refcon, PF_IteratePixel8Func fn,
                     PF_EffectWorld* dst) {
  ++gProbe->pass;
  Wrapped<PF_IteratePixel8Func> w{refcon, fn};
  // A null pixel function is passed on as null with the original refcon, so the host sees the same
  // arguments as without the probe.
  return gProbe->real8.iterate(in, base, final, src, area, fn ? &w : refcon,
                               fn ? Trampoline8 : nullptr, dst);
}

PF_Err ProbeIterate16(PF_InData* in, int32_t base, int32_t final, PF_EffectWorld* src,
                      const PF_LRect* area, void* refcon, PF_IteratePixel16Func fn,
                      PF_EffectWorld* dst) {
  ++gProbe->pass;
  Wrapped<PF_IteratePixel16Func> w{refcon, fn};
  return gProbe->real16.iterate(in, base, final, src, area, fn ? &w : refcon,
                                fn ? Trampoline16 : nullptr, dst);
}

PF_Err ProbeIterateFloat(PF_InData* in, int32_t base, int32_t final, PF_EffectWorld* src,
                         const PF_LRect* area, void* refcon, PF_IteratePixelFloatFunc fn,
                         PF_EffectWorld* dst) {
  ++gProbe->pass;
  Wrapped<PF_IteratePixelFloatFunc> w{refcon, fn};
  return gProbe->realFloat.iterate(in, base, final, src, area, fn ? &w : refcon,
                                   fn ? TrampolineFloat : nullptr, dst);
}

const PF_Iterate8Suite1 kProbe8 = {ProbeIterate8};
const PF_Iterate16Suite1 kProbe16 = {ProbeIterate16};
const PF_IterateFloatSuite1 kProbeFloat = {ProbeIterateFloat};

SPErr ProbeAcquire(const char* name, int32_t version, const void** suite) {
  const SPErr err = gProbe->host->AcquireSuite(name, version, suite);
  if (err != kSPNoError || name == nullptr || suite == nullptr || *suite == nullptr) return err;
  if (std::strcmp(name, kPFIterate8Suite) == 0) {
    gProbe->real8 = *static_cast<const PF_Iterate8Suite1*>(*suite);
    *suite = &kProbe8;
  } else if (std::strcmp(name, kPFIterate16Suite) == 0) {
    gProbe->real16 = *static_cast<const PF_Iterate16Suite1*>(*suite);
    *suite = &kProbe16;
  } else if (std::strcmp(name, kPFIterateFloatSuite) == 0) {
    gProbe->realFloat = *static_cast<const PF_IterateFloatSuite1*>(*suite);
    *suite = &kProbeFloat;
  }
  return err;
}

SPErr ProbeRelease(const char* name, int32_t version) {
  return gProbe->host->ReleaseSuite(name, version);
}

SPBasicSuite gProbeBasic = {ProbeAcquire, ProbeRelease};

// ---- Pixels ----------------------------------------------------------------

bool SamePixel(const render_host::World& a, const render_host::World& b, int x, int y) {
  if (a.depth() == render_host::Depth::k8) {
    const PF_Pixel &p = a.At8(x, y), &q = b.At8(x, y);
    return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
  }
  if (a.depth() == render_host::Depth::kFloat) {
    const PF_PixelFloat &p = a.AtFloat(x, y), &q = b.AtFloat(x, y);
    return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
  }
  const PF_Pixel16 &p = a.At16(x, y), &q = b.At16(x, y);
  return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
}

bool Clear(const render_host::World& w, int x, int y) {
  if (w.depth() == render_host::Depth::k8) {
    const PF_Pixel& p = w.At8(x, y);
    return p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0;
  }
  if (w.depth() == render_host::Depth::kFloat) {
    const PF_PixelFloat& p = w.AtFloat(x, y);
    return p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0;
  }
  const PF_Pixel16& p = w.At16(x, y);
  return p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0;
}

bool SameShape(const render_host::World& a, const render_host::World& b) {
  return a.width() == b.width() && a.height() == b.height() && a.depth() == b.depth();
}

// The result noted for a command that threw (no plug-in returns it).
constexpr PF_Err kThrew = -1;

bool InPixel(const std::string& service) {
  return service == "subpixel_sample" || service == "subpixel_sample16" ||
         service == "subpixel_sample_float" || service == "ansi.cos" || service == "ansi.sin" ||
         service == "suite.cos" || service == "suite.sin";
}

}  // namespace

const char* CmdName(int cmd) {
  // Indexed by the command constants, so the order must follow theirs. Locate uses kCmdCount for a
  // call outside all commands, which gives the fallback text.
  static const char* const kNames[kCmdCount] = {"global setup",  "parameter setup", "frame setup",
                                                "render",        "frame setdown",   "About",
                                                "global setdown"};
  return cmd >= 0 && cmd < kCmdCount ? kNames[cmd] : "no command";
}

Life RunLife(const Scenario& scenario, std::optional<uint64_t> faultAt, bool keepLog) {
  std::vector<render_host::Fault> faults;
  if (faultAt.has_value()) faults.push_back(render_host::Fault{"", *faultAt, kFaultCode});
  return RunLife(scenario, faults, keepLog);
}

Life RunLife(const Scenario& scenario, const std::vector<render_host::Fault>& faults,
             bool keepLog) {
  Life life;
  // Setup is deferred so that the probe, the log and the faults are in place before the first
  // command; otherwise the calls of the setup commands could not be failed.
  auto instance = std::make_unique<render_host::EffectInstance>(
      scenario.module(), render_host::EffectInstance::DeferSetup{});
  render_host::EffectInstance& fx = *instance;
  // The k-th call must be the same call in every life, which needs one fixed order.
  fx.SetThreads(1);
  render_host::Accounting& accounting = fx.accounting();

  Probe probe;
  probe.host = fx.inData().pica_basicP;
  probe.accounting = &accounting;
  probe.pixels = &life.pixels;
  gProbe = &probe;
  fx.inData().pica_basicP = &gProbeBasic;

  if (keepLog) accounting.EnableLog(true);
  for (const render_host::Fault& fault : faults) accounting.AddFault(fault);

  std::map<std::string, uint64_t> watchedSoFar;
  auto problem = [&](int cmd, const std::string& what) {
    life.problems.push_back(std::string("after ") + CmdName(cmd) + ": " + what);
  };
  // What each command must have given back by the time it returns.
  auto audit = [&](int cmd) {
    const render_host::Outstanding o = accounting.outstanding();
    // Global and frame data may outlive a command; any other handle counts as a leak. After frame
    // setup, for example, 2 handles are expected if both are set, and after the global setdown
    // none if both were cleared.
    const int64_t held = (fx.outData().global_data != nullptr ? 1 : 0) +
                         (fx.outData().frame_data != nullptr ? 1 : 0);
    if (o.suites != 0) problem(cmd, std::to_string(o.suites) + " suites not released");
    if (o.paramCheckouts != 0) {
      problem(cmd, std::to_string(o.paramCheckouts) + " parameters not checked in");
    }
    if (o.pathCheckouts != 0)
      problem(cmd, std::to_string(o.pathCheckouts) + " paths not checked in");
    if (o.pathPreparations != 0) {
      problem(cmd, std::to_string(o.pathPreparations) + " path preparations not cleaned up");
    }
    if (o.handles != held) {
      problem(cmd, std::to_string(o.handles) + " handles outstanding, the host holds " +
                       std::to_string(held));
    }
  };
  auto send = [&](int cmd, const std::function<PF_Err()>& run) {
    // Set before the command runs, so that one that throws still counts as sent.
    life.sent[cmd] = true;
    PF_Err err = PF_Err_NONE;
    try {
      err = run();
    } catch (const std::exception& e) {
      problem(cmd, std::string("an exception left the command: ") + e.what());
      err = kThrew;
    } catch (...) {
      problem(cmd, "an exception left the command");
      err = kThrew;
    }
    life.result[cmd] = err;
    // A running total, not a count per command: Locate and the rules use it as the number of the
    // command's last call.
    life.callsAfter[cmd] = accounting.TotalCalls();
    for (const char* service : kWatched) {
      const uint64_t total = accounting.Calls(service);
      // The counters run over the whole life, so the previous total is subtracted. With 1 check-in
      // after frame setup and 3 after the render, the render made 2.
      life.callsIn[cmd][service] = total - watchedSoFar[service];
      watchedSoFar[service] = total;
    }
    // Runs after failed commands too, since an error is no excuse for keeping a checkout or a
    // suite.
    audit(cmd);
    return err;
  };
  auto command = [&](PF_Cmd cmd, render_host::World* output) {
    return [&fx, cmd, output] { return fx.Command(cmd, output); };
  };

  // The loop body runs once; it is there so that break can skip the remaining commands and still
  // reach the clean-up below.
  do {
    if (send(kGlobalSetup, [&] { return fx.SendGlobalSetup(); }) != PF_Err_NONE) break;
    if (send(kParamsSetup, [&] { return fx.SendParamsSetup(); }) != PF_Err_NONE) {
      // Global setup has succeeded by now, so its data must still be released. After a failed
      // global setup nothing more is sent.
      send(kGlobalSetdown, command(PF_Cmd_GLOBAL_SETDOWN, nullptr));
      break;
    }
    scenario.configure(fx);
    fx.SetInput(scenario.input);
    life.output = render_host::World(scenario.input->width(), scenario.input->height(),
                                     scenario.input->depth());
    const PF_Err setup = send(kFrameSetup, command(PF_Cmd_FRAME_SETUP, &life.output));
    PF_Handle frame = fx.outData().frame_data;
    // Read before the render and the setdown, which may change or free the record. A handle is a
    // pointer to a pointer, so both levels are tested.
    if (scenario.frameRecordBytes > 0 && frame != nullptr && *frame != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(*frame);
      life.frameRecord.assign(bytes, bytes + scenario.frameRecordBytes);
    }
    // A failed frame setup skips the render but not the setdown, which is sent in either case.
    if (setup == PF_Err_NONE) send(kRender, command(PF_Cmd_RENDER, &life.output));
    send(kFrameSetdown, command(PF_Cmd_FRAME_SETDOWN, &life.output));
    // Cleared so that no message from an earlier command is taken for About's text. The length is
    // bounded in case the text fills the buffer without a terminator.
    std::memset(fx.outData().return_msg, 0, sizeof fx.outData().return_msg);
    send(kAbout, command(PF_Cmd_ABOUT, nullptr));
    life.about.assign(fx.outData().return_msg,
                      strnlen(fx.outData().return_msg, sizeof fx.outData().return_msg));
    send(kGlobalSetdown, command(PF_Cmd_GLOBAL_SETDOWN, nullptr));
  } while (false);

  life.totalCalls = accounting.TotalCalls();
  // A fault is dropped once it fires; with the log off nothing else arms.
  life.faultFired = !faults.empty() && !keepLog && !accounting.Armed();
  if (keepLog) life.log = accounting.TakeLog();
  // Restored before the instance is destroyed on return, because the probe suite works through
  // gProbe, which points to a local of this function.
  fx.inData().pica_basicP = probe.host;
  gProbe = nullptr;
  return life;
}

FaultPoint Locate(const Life& clean, uint64_t k, int width) {
  FaultPoint fp;
  fp.k = k;
  // Calls count from 1, the log from 0. The clean life must have kept its log, or at() throws.
  const render_host::Accounting::Entry& entry = clean.log.at(k - 1);
  // An entry such as "AcquireSuite PF ANSI Suite" splits at its first space into the service and
  // the suite name; one without a space is all service.
  const size_t space = entry.service.find(' ');
  fp.service = entry.service.substr(0, space);
  if (space != std::string::npos) fp.suite = entry.service.substr(space + 1);
  fp.a = entry.a;
  fp.b = entry.b;
  uint64_t before = 0;
  fp.cmd = kCmdCount;
  for (int c = 0; c < kCmdCount; ++c) {
    if (!clean.sent[c]) continue;
    // Takes the first sent command whose running total reaches k. With totals of 5, 12 and 30,
    // call 14 belongs to the third command and is its 2nd call.
    if (k <= clean.callsAfter[c]) {
      fp.cmd = c;
      break;
    }
    before = clean.callsAfter[c];
  }
  fp.withinCommand = k - before;
  for (uint64_t i = before; i < k; ++i) {
    // Compares whole entries, suite name included, so acquisitions are counted separately for each
    // suite. Call k counts itself, so the first is 1.
    fp.nthOfService += clean.log[i].service == entry.service ? 1 : 0;
  }
  if (InPixel(fp.service)) {
    for (const PixelStart& p : clean.pixels) {
      // Keeps the last pixel that began before call k. With pixels starting after 40, 42 and 44
      // calls, call 42 is the first pixel's 2nd and call 43 the second pixel's 1st.
      if (p.callsBefore >= k) break;
      fp.pass = p.pass;
      fp.pixel = int64_t{p.y} * width + p.x;
      fp.withinPixel = k - p.callsBefore;
    }
  }
  return fp;
}

Expectation AsClean(const Life& clean) {
  Expectation e;
  for (int c = 0; c < kCmdCount; ++c) {
    e.sent[c] = clean.sent[c];
    e.result[c] = clean.result[c];
  }
  e.output = Output::kClean;
  return e;
}

bool Failable(const std::string& service) {
  // Faults are injected into these calls too, but the rules then expect a life like the clean one.
  // A name not listed here counts as failable and needs a rule.
  static const char* const kNever[] = {
      "host_dispose_handle", "ReleaseSuite", "ansi.strcpy", "ansi.sprintf", "ansi.cos", "ansi.sin",
      "suite.sprintf",       "suite.strcpy", "suite.cos",   "suite.sin"};
  for (const char* name : kNever) {
    if (service == name) return false;
  }
  return true;
}

// Gathers the deviations into one text; an empty text means the life passed.
std::string Check(const Life& life, const Expectation& expected, const Life& clean,
                  const render_host::World& input) {
  std::ostringstream why;
  for (const std::string& p : life.problems) why << p << "; ";
  for (int c = 0; c < kCmdCount; ++c) {
    if (life.sent[c] != expected.sent[c]) {
      why << CmdName(c) << (expected.sent[c] ? " was not sent; " : " was sent; ");
    } else if (life.sent[c] && life.result[c] != expected.result[c]) {
      why << CmdName(c) << " returned " << life.result[c] << ", expected " << expected.result[c]
          << "; ";
    }
  }
  if (life.sent[kAbout] && life.result[kAbout] == PF_Err_NONE && life.about != clean.about) {
    why << "About succeeded with a different text; ";
  }
  // Without a frame setup the output world was not created, so there are no pixels to compare.
  if (!expected.sent[kFrameSetup] || !life.sent[kFrameSetup]) return why.str();

  const render_host::World& out = life.output;
  if (!SameShape(out, clean.output)) return why.str() + "the output world changed shape";
  const int w = out.width(), h = out.height();
  int wrong = 0;
  std::ostringstream first;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int64_t i = int64_t{y} * w + x;
      bool ok = true;
      switch (expected.output) {
        case Output::kClean:
          ok = SamePixel(out, clean.output, x, y);
          break;
        case Output::kUntouched:
          ok = Clear(out, x, y);
          break;
        case Output::kInput:
          ok = SamePixel(out, input, x, y);
          break;
        case Output::kPrefix:
          // The failing pixel itself may hold anything, as it may or may not have been written
          // before the error.
          ok = i < expected.pixel ? SamePixel(out, clean.output, x, y)
                                  : (i == expected.pixel || Clear(out, x, y));
          break;
        case Output::kAllBut:
          ok = i != expected.pixel ? SamePixel(out, clean.output, x, y)
                                   : (!expected.pixelUntouched || Clear(out, x, y));
          break;
        case Output::kAny:
          break;
      }
      if (!ok && wrong++ == 0) first << " (first at " << x << "," << y << ")";
    }
  }
  if (wrong > 0) {
    // Indexed by the Output value, so the order must match the enum.
    static const char* const kOutputs[] = {"clean",
                                           "untouched",
                                           "the input",
                                           "clean before the pixel, untouched after",
                                           "clean but the pixel",
                                           "anything"};
    why << wrong << " output pixels differ from " << kOutputs[static_cast<int>(expected.output)]
        << first.str();
  }
  return why.str();
}

uint64_t Sweep(const Scenario& scenario, const Rules& rules, const Extra& extra) {
  const Life clean = RunLife(scenario, std::nullopt, true);
  for (const std::string& p : clean.problems) ADD_FAILURE() << scenario.name << " clean: " << p;
  for (int c = 0; c < kCmdCount; ++c) {
    EXPECT_TRUE(clean.sent[c]) << scenario.name << ": clean life did not send " << CmdName(c);
    EXPECT_EQ(clean.result[c], PF_Err_NONE) << scenario.name << ": clean " << CmdName(c);
  }
  // Every counted call is in the log, so the k-th call has a name.
  EXPECT_EQ(clean.log.size(), clean.totalCalls) << scenario.name;
  // If the expectation above fails, the smaller number still keeps Locate inside the log.
  const uint64_t n = std::min<uint64_t>(clean.totalCalls, clean.log.size());
  const int width = scenario.input->width();

  uint64_t covered = 0;
  int failures = 0;
  std::map<std::string, uint64_t> byService;
  for (uint64_t k = 1; k <= n; ++k) {
    const FaultPoint fp = Locate(clean, k, width);
    const Life life = RunLife(scenario, k, false);
    std::string why;
    // The faulted life ended before call k, so it took another course than the clean one even
    // before anything failed.
    if (!life.faultFired) {
      why =
          "the fault never fired: the life made only " + std::to_string(life.totalCalls) + " calls";
    } else {
      ++covered;
      ++byService[fp.service];
      const std::optional<Expectation> expected = rules(fp, clean);
      if (!expected.has_value()) {
        why = "no failure rule covers this call";
      } else {
        why = Check(life, *expected, clean, *scenario.input);
        // Asked only once the general checks pass, so the first report names the broader problem.
        // An empty extra is allowed.
        if (why.empty() && extra) why = extra(fp, life, clean);
      }
    }
    // Counting goes on after 25 reports but printing stops, so one broken rule does not flood the
    // output.
    if (!why.empty() && ++failures <= 25) {
      ADD_FAILURE() << scenario.name << ": call " << k << " of " << n << ", " << fp.service
                    << (fp.suite.empty() ? "" : " " + fp.suite) << " (" << fp.withinCommand
                    << ". call of " << CmdName(fp.cmd)
                    << (fp.pass ? ", pass " + std::to_string(fp.pass) + " pixel " +
                                      std::to_string(fp.pixel)
                                : std::string())
                    << ") failing: " << why;
    }
  }
  std::string breakdown;
  for (const auto& [service, count] : byService) {
    breakdown += (breakdown.empty() ? "" : ", ") + service + " " + std::to_string(count);
  }
  std::printf(
      "[ sweep    ] %s: %llu host calls in the clean life, %llu injection points "
      "covered (%s)\n",
      scenario.name.c_str(), static_cast<unsigned long long>(clean.totalCalls),
      static_cast<unsigned long long>(covered), breakdown.c_str());
  std::fflush(stdout);
  ::testing::Test::RecordProperty("clean_calls", std::to_string(clean.totalCalls));
  ::testing::Test::RecordProperty("injection_points", std::to_string(covered));
  EXPECT_GE(covered, clean.totalCalls) << scenario.name << ": the sweep covered fewer points "
                                       << "than the clean life made calls";
  // A life that made no host calls would pass the comparison above with 0 of 0.
  EXPECT_GT(covered, 0u) << scenario.name;
  return covered;
}

std::shared_ptr<render_host::World> Pattern(int w, int h, render_host::Depth depth, int seed) {
  if (depth == render_host::Depth::kFloat) {
    return std::make_shared<render_host::World>(
        Pattern(w, h, render_host::Depth::k16, seed)->ConvertedTo(render_host::Depth::kFloat));
  }
  auto world = std::make_shared<render_host::World>(w, h, depth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = (37 * x + 11 * y + 13 * seed) % 200 + 40;
      const int g = (23 * y + 5 * x * x + 7 * seed) % 200 + 40;
      const int b = (17 * x * y + 29 * seed + 50) % 200 + 40;
      if (depth == render_host::Depth::k8) {
        world->At8(x, y) = PF_Pixel{255, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                    static_cast<uint8_t>(b)};
      } else {
        world->At16(x, y) =
            PF_Pixel16{32768, static_cast<uint16_t>(r * 128 + x),
                       static_cast<uint16_t>(g * 128 + y), static_cast<uint16_t>(b * 128 + seed)};
      }
    }
  }
  return world;
}

}  // namespace sweep
