// The fault sweep: one effect instance driven through its whole life, first
// clean, then once for every call the clean life made, with that call failing.
//
// A life sends global setup, parameter setup, frame setup, render, frame
// setdown, About and global setdown, as a host does: after a failed global
// setup nothing more, after a failed parameter setup only global setdown,
// after a failed frame setup no render. Every command is checked on its way
// out: suites, parameter and path checkouts and path preparations all given
// back, and no handle outstanding but the global and frame handles that the
// host holds for the plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render_host/effect_instance.h"
#include "render_host/module.h"
#include "render_host/world.h"

namespace sweep {

// The code every injected failure carries; allocations give null instead.
constexpr PF_Err kFaultCode = 7;

enum Cmd {
  kGlobalSetup,
  kParamsSetup,
  kFrameSetup,
  kRender,
  kFrameSetdown,
  kAbout,
  kGlobalSetdown,
  kCmdCount
};
const char* CmdName(int cmd);

// One scenario: the module, the render's depth and size, and the parameter
// values, layers and masks it sets once parameter setup has registered them.
struct Scenario {
  std::string name;
  std::function<std::shared_ptr<render_host::Module>()> module;
  std::shared_ptr<const render_host::World> input;  // the render's depth and size are its own
  std::function<void(render_host::EffectInstance&)> configure;
  // Bytes of the frame record to keep after frame setup (0: none).
  size_t frameRecordBytes = 0;
};

// The first call of a pixel function: the iterate it belongs to (from 1 in the
// render), the pixel, and the host's call count just before.
struct PixelStart {
  int pass = 0;
  int32_t x = 0, y = 0;
  uint64_t callsBefore = 0;
};

// What one life gave.
struct Life {
  bool sent[kCmdCount] = {};
  PF_Err result[kCmdCount] = {};
  uint64_t callsAfter[kCmdCount] = {};  // the host's call count when each command returned
  std::vector<std::string> problems;    // broken promises, each naming its command
  render_host::World output;            // as the render left it (made clear before)
  std::vector<uint8_t> frameRecord;     // after frame setup, when the scenario asks
  std::string about;                    // return_msg after About
  std::vector<PixelStart> pixels;
  std::vector<render_host::Accounting::Entry> log;  // clean lives only
  // Calls of a few services within each command (see kWatched).
  std::map<std::string, uint64_t> callsIn[kCmdCount];
  uint64_t totalCalls = 0;
  bool faultFired = false;
};

// The services whose calls Life::callsIn counts per command.
inline const char* const kWatched[] = {
    "checkout_param", "checkin_param", "PF_CheckoutPath", "PF_CheckinPath", "iterate8", "iterate16",
    "iterateFloat",   "copy",          "copy_hq",         "host_new_handle"};

// Calls of a watched service within a command (0 for a command not sent).
inline uint64_t CallsIn(const Life& life, int cmd, const std::string& service) {
  const auto it = life.callsIn[cmd].find(service);
  return it == life.callsIn[cmd].end() ? 0 : it->second;
}

// The iterate calls of every depth within a command.
inline uint64_t IteratesIn(const Life& life, int cmd) {
  return CallsIn(life, cmd, "iterate8") + CallsIn(life, cmd, "iterate16") +
         CallsIn(life, cmd, "iterateFloat");
}

// Runs one life; `faultAt` k fails the k-th host call (any service).
Life RunLife(const Scenario& scenario, std::optional<uint64_t> faultAt, bool keepLog);
// The same with any set of faults; faultFired tells whether all of them fired.
Life RunLife(const Scenario& scenario, const std::vector<render_host::Fault>& faults, bool keepLog);

// Where the k-th call of the clean life fell.
struct FaultPoint {
  uint64_t k = 0;
  std::string service;  // as counted; an acquisition's suite name is in `suite`
  std::string suite;
  int cmd = 0;
  int64_t a = 0, b = 0;  // the log's arguments of the call
  // Within a pixel function: the pass, the pixel's index y * width + x, and
  // the call's place among that pixel's calls (from 1); pass 0 elsewhere.
  int pass = 0;
  int64_t pixel = -1;
  uint64_t withinPixel = 0;
  // The call's place among the command's calls, and among the command's
  // calls of the same service (both from 1).
  uint64_t withinCommand = 0;
  uint64_t nthOfService = 0;
};
FaultPoint Locate(const Life& clean, uint64_t k, int width);

// What the failure rules give for one fault.
enum class Output {
  kClean,      // the clean render's pixels
  kUntouched,  // nothing written: the host's cleared transparent black
  kInput,      // a copy of the input layer
  kPrefix,     // pixels before `pixel` as clean, those after it untouched
  kAllBut,     // every pixel as clean but `pixel`
  kAny,        // the rules fix no pixel (the result and the accounting still count)
};

struct Expectation {
  bool sent[kCmdCount] = {};
  PF_Err result[kCmdCount] = {};
  Output output = Output::kClean;
  int64_t pixel = -1;
  bool pixelUntouched = false;  // kAllBut: that pixel stays as the host cleared it
};

// The clean life's commands and results, the clean output: a starting point
// for the rules.
Expectation AsClean(const Life& clean);

// The rules' building blocks. A failed global setup ends the life; after a
// failed parameter setup only global setdown follows; after a failed frame
// setup the render is not sent and the output stays as the host made it.
inline Expectation GlobalSetupFails(Expectation e, PF_Err code) {
  for (bool& sent : e.sent) sent = false;
  e.sent[kGlobalSetup] = true;
  e.result[kGlobalSetup] = code;
  return e;
}
inline Expectation ParamsSetupFails(Expectation e, PF_Err code) {
  for (int c = 0; c < kCmdCount; ++c) {
    e.sent[c] = c == kGlobalSetup || c == kParamsSetup || c == kGlobalSetdown;
  }
  e.result[kParamsSetup] = code;
  return e;
}
inline Expectation FrameSetupFails(Expectation e, PF_Err code) {
  e.result[kFrameSetup] = code;
  e.sent[kRender] = false;
  e.output = Output::kUntouched;
  return e;
}
inline Expectation RenderGives(Expectation e, PF_Err code, Output output, int64_t pixel = -1) {
  e.result[kRender] = code;
  e.output = output;
  e.pixel = pixel;
  return e;
}

// Services whose failure the host cannot express (they return nothing the
// plug-in reads, or are never failed): a fault there changes nothing.
bool Failable(const std::string& service);

// Compares one faulted life with the expectation; an empty string when it
// keeps every promise, else what broke.
std::string Check(const Life& life, const Expectation& expected, const Life& clean,
                  const render_host::World& input);

// The whole sweep of one scenario. `rules` gives the expectation for a fault
// point (nullopt: no rule covers that call, which fails the sweep), and
// `extra` may check more of a faulted life (an empty string when it is
// fine). Returns the number of injection points covered, after printing it.
using Rules = std::function<std::optional<Expectation>(const FaultPoint&, const Life& clean)>;
using Extra = std::function<std::string(const FaultPoint&, const Life& life, const Life& clean)>;
uint64_t Sweep(const Scenario& scenario, const Rules& rules, const Extra& extra = nullptr);

// Small worlds that show where a pixel came from: opaque, every pixel different.
std::shared_ptr<render_host::World> Pattern(int w, int h, render_host::Depth depth, int seed);

}  // namespace sweep
