// Orrelin under a failing host: every call of a whole life failed in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orrelin/records.h"
#include "render_host/mask.h"
#include "sweep.h"

namespace {

using sweep::Expectation;
using sweep::FaultPoint;
using sweep::kFaultCode;
using sweep::Life;
using sweep::Output;

std::shared_ptr<render_host::Module> Orrelin() {
  static std::shared_ptr<render_host::Module> module = render_host::Module::Load(ORRELIN_MODULE);
  return module;
}

bool IsPathService(const std::string& s) { return s.rfind("PF_", 0) == 0; }
bool IsSampler(const std::string& s) { return s.rfind("subpixel_sample", 0) == 0; }

orrelin::PathFrameInfo Record(const Life& life) {
  orrelin::PathFrameInfo info{};
  if (life.frameRecord.size() == sizeof info)
    std::memcpy(&info, life.frameRecord.data(), sizeof info);
  return info;
}

// The frame record that frame setup leaves when a path service fails: the
// measurement stops at that call and the frame goes on. `lengths` are the
// segment lengths the host reports.
struct FrameOutcome {
  double pathLength = 0.0;
  int64_t sampleCount = 0;
  enum Start { kOrigin, kAsClean } start = kOrigin;
  bool countKnown = false;  // segmentCount is then the host's count
};

FrameOutcome ExpectedFrame(const FaultPoint& fp, const Life& clean,
                           const std::vector<double>& lengths) {
  FrameOutcome f;
  const std::string& s = fp.service;
  // The start point's three calls come last, around the one evaluation.
  uint64_t eval = 0;
  const uint64_t first = clean.callsAfter[sweep::kParamsSetup];
  for (uint64_t i = first; i < clean.callsAfter[sweep::kFrameSetup]; ++i) {
    if (clean.log[i].service == "PF_PathEvalSegLength") eval = i + 1;
  }
  const bool startCall = eval != 0 && fp.k + 1 >= eval && fp.k <= eval + 1;
  if (s == "PF_CheckoutPath" || s == "PF_PathNumSegments") return f;
  f.countKnown = true;
  double sum = 0.0;
  if (s == "PF_CheckinPath" || startCall) {
    for (double l : lengths) sum += l;
    f.start = (s == "PF_CheckinPath" || (startCall && fp.k == eval + 1)) ? FrameOutcome::kAsClean
                                                                         : FrameOutcome::kOrigin;
  } else {
    // A segment's measurement: prepare, query, clean-up; the clean-up's
    // failure comes after its length was added.
    const int64_t failing = fp.a;
    for (int64_t i = 0; i < failing; ++i) sum += lengths[static_cast<size_t>(i)];
    if (s == "PF_PathCleanupSegLength") sum += lengths[static_cast<size_t>(failing)];
  }
  f.pathLength = sum;
  f.sampleCount = sum > 0.0 ? static_cast<int64_t>(std::ceil(sum / orrelin::kSampleStep)) : 0;
  return f;
}

bool SameAsClean(const FrameOutcome& f, const Life& clean) {
  const orrelin::PathFrameInfo c = Record(clean);
  return f.pathLength == c.pathLength && f.sampleCount == c.sampleCount &&
         (f.start == FrameOutcome::kAsClean || (c.startX == 0.0 && c.startY == 0.0));
}

// The failure rules of Orrelin, by command and failing service. Frame
// setup's path errors are not its result (the record keeps what was measured
// and the render copies when that is nothing); the render passes every code
// on but 4 for its tables and 516 for suites, and returns a failed path
// check-in when nothing failed before; the map's check-in result is never
// used; a failed sampler call changes only its own pixel, a failed map
// sample leaving that pixel as it was.
sweep::Rules RulesFor(const std::vector<double>& lengths) {
  return [lengths](const FaultPoint& fp, const Life& clean) -> std::optional<Expectation> {
    Expectation e = sweep::AsClean(clean);
    const std::string& s = fp.service;
    if (!sweep::Failable(s)) return e;
    switch (fp.cmd) {
      case sweep::kGlobalSetup:
        if (s == "host_new_handle") return sweep::GlobalSetupFails(e, PF_Err_OUT_OF_MEMORY);
        break;
      case sweep::kParamsSetup:
        if (s == "add_param") return sweep::ParamsSetupFails(e, kFaultCode);
        break;
      case sweep::kFrameSetup:
        if (s == "host_new_handle") return sweep::FrameSetupFails(e, PF_Err_OUT_OF_MEMORY);
        if (s == "AcquireSuite") return sweep::FrameSetupFails(e, PF_Err_BAD_CALLBACK_PARAM);
        if (IsPathService(s)) {
          const FrameOutcome f = ExpectedFrame(fp, clean, lengths);
          e.output = f.sampleCount == 0      ? Output::kInput
                     : SameAsClean(f, clean) ? Output::kClean
                                             : Output::kAny;
          return e;
        }
        break;
      case sweep::kRender:
        if (s == "checkout_param" || s == "copy" || s.rfind("iterate", 0) == 0 ||
            (IsPathService(s) && s != "PF_CheckinPath")) {
          return sweep::RenderGives(e, kFaultCode, Output::kUntouched);
        }
        if (s == "host_new_handle") {
          return sweep::RenderGives(e, PF_Err_OUT_OF_MEMORY, Output::kUntouched);
        }
        if (s == "AcquireSuite") {
          return sweep::RenderGives(e, PF_Err_BAD_CALLBACK_PARAM, Output::kUntouched);
        }
        if (s == "PF_CheckinPath") return sweep::RenderGives(e, kFaultCode, Output::kClean);
        if (s == "checkin_param") return e;
        if (IsSampler(s) && fp.withinPixel <= 2) {
          e = sweep::RenderGives(e, PF_Err_NONE, Output::kAllBut, fp.pixel);
          e.pixelUntouched = fp.withinPixel == 1;  // the map sample comes first
          return e;
        }
        break;
      case sweep::kAbout:
        if (s == "AcquireSuite") {
          e.result[sweep::kAbout] = PF_Err_BAD_CALLBACK_PARAM;
          return e;
        }
        break;
      default:
        break;
    }
    return std::nullopt;
  };
}

// The frame record and the calls that must or must not follow the failure.
sweep::Extra ExtraFor(const std::vector<double>& lengths) {
  return [lengths](const FaultPoint& fp, const Life& life, const Life& clean) -> std::string {
    if (!sweep::Failable(fp.service)) return "";
    if (fp.cmd == sweep::kFrameSetup && IsPathService(fp.service)) {
      const bool checkedOut = fp.service != "PF_CheckoutPath";
      if (sweep::CallsIn(life, sweep::kFrameSetup, "PF_CheckinPath") != (checkedOut ? 1u : 0u)) {
        return checkedOut ? "the path was not checked in"
                          : "a path never checked out was checked in";
      }
      const FrameOutcome f = ExpectedFrame(fp, clean, lengths);
      const orrelin::PathFrameInfo got = Record(life);
      const orrelin::PathFrameInfo c = Record(clean);
      if (life.frameRecord.empty()) return "no frame record";
      if (got.pathLength != f.pathLength || got.sampleCount != f.sampleCount) {
        return "frame record has length " + std::to_string(got.pathLength) + " and " +
               std::to_string(got.sampleCount) + " samples, expected " +
               std::to_string(f.pathLength) + " and " + std::to_string(f.sampleCount);
      }
      if (f.countKnown && got.segmentCount != c.segmentCount) return "wrong segment count";
      const bool startOk = f.start == FrameOutcome::kAsClean
                               ? got.startX == c.startX && got.startY == c.startY
                               : got.startX == 0.0 && got.startY == 0.0;
      if (!startOk) return "unexpected start point in the frame record";
      if (f.sampleCount == 0 && (sweep::CallsIn(life, sweep::kRender, "PF_CheckoutPath") != 0 ||
                                 sweep::CallsIn(life, sweep::kRender, "copy") != 1)) {
        return "a render of a path without length did not just copy";
      }
    }
    if (fp.cmd != sweep::kRender) return "";
    if (sweep::CallsIn(life, sweep::kRender, "checkin_param") !=
        sweep::CallsIn(clean, sweep::kRender, "checkin_param")) {
      return "the map was not checked in";
    }
    if (fp.service == "checkout_param" &&
        (sweep::CallsIn(life, sweep::kRender, "PF_CheckoutPath") != 0 ||
         sweep::CallsIn(life, sweep::kRender, "copy") != 0)) {
      return "went on after the map's checkout failed";
    }
    const bool beforePass =
        !IsSampler(fp.service) && fp.service != "PF_CheckinPath" && fp.service != "checkin_param";
    const uint64_t iterates = sweep::IteratesIn(life, sweep::kRender);
    const bool isIterate = fp.service.rfind("iterate", 0) == 0;
    if (beforePass && iterates != (isIterate ? 1u : 0u)) return "the pass ran after a failure";
    const uint64_t checkouts = sweep::CallsIn(life, sweep::kRender, "PF_CheckoutPath");
    const uint64_t expectedCheckins = fp.service == "PF_CheckoutPath" ? 0 : checkouts;
    if (sweep::CallsIn(life, sweep::kRender, "PF_CheckinPath") != expectedCheckins)
      return "path check-ins do not match";
    return "";
  };
}

struct Case {
  const char* name;
  render_host::Depth depth;
  enum Kind { kFull, kNoPath, kNoMap, kPointPath } kind;
  int behaviour = 1;  // "Path Behaviour", 1 to 4
  int tiling = 1;     // "Layer Tiling", 1 to 3
};

// Three segments, one of them curved, about 21 pixels in all: a few hundred
// samples keep every life cheap.
render_host::MaskShape Shape(Case::Kind kind) {
  render_host::MaskShape shape;
  if (kind == Case::kPointPath) {
    for (int i = 0; i < 4; ++i)
      shape.vertices.push_back(render_host::MaskVertex{{2.0, 2.0}, {}, {}});
    return shape;
  }
  shape.vertices = {render_host::MaskVertex{{0.5, 0.5}, {}, {}},
                    render_host::MaskVertex{{5.5, 1.0}, {}, {}},
                    render_host::MaskVertex{{4.0, 4.5}, {}, {-2.0, 1.0}},
                    render_host::MaskVertex{{-8.0, 3.0}, {2.0, -2.0}, {}}};
  return shape;
}

std::vector<double> Lengths(const render_host::MaskShape& shape) {
  std::vector<double> lengths;
  for (const render_host::CubicBezier& segment : render_host::Segments(shape)) {
    lengths.push_back(render_host::ArcLength(segment));
  }
  return lengths;
}

sweep::Scenario MakeScenario(const Case& c) {
  sweep::Scenario s;
  s.name = c.name;
  s.module = Orrelin;
  s.input = sweep::Pattern(6, 5, c.depth, 2);
  s.frameRecordBytes = sizeof(orrelin::PathFrameInfo);
  const Case cc = c;
  s.configure = [cc](render_host::EffectInstance& fx) {
    if (cc.kind == Case::kNoMap) {
      fx.SetLayerNone("Map Layer");
    } else {
      fx.SetLayer("Map Layer", sweep::Pattern(5, 4, cc.depth, 3));
    }
    fx.SetFloat("Displacement Amount", 130.0);
    fx.SetFloat("Map Time Scale", 40.0);
    fx.SetPopup("Path Behaviour", cc.behaviour);
    fx.SetPopup("Layer Tiling", cc.tiling);
    if (cc.kind != Case::kNoPath)
      fx.SetPath("Path", fx.AddMask(render_host::Mask::Static(Shape(cc.kind))));
  };
  return s;
}

class OrrelinSweep : public ::testing::TestWithParam<Case> {};

TEST_P(OrrelinSweep, EveryFailingCallKeepsTheRules) {
  const Case& c = GetParam();
  const sweep::Scenario scenario = MakeScenario(c);
  const std::vector<double> lengths =
      c.kind == Case::kNoPath ? std::vector<double>{} : Lengths(Shape(c.kind));
  const Life clean = sweep::RunLife(scenario, std::nullopt, true);
  if (c.kind == Case::kFull) {
    // The scenario reaches the pass: a displaced output from a multi-segment path.
    EXPECT_GE(lengths.size(), 3u);
    EXPECT_FALSE(clean.output == *scenario.input);
    EXPECT_EQ(sweep::CallsIn(clean, sweep::kRender,
                             c.depth == render_host::Depth::k8    ? "iterate8"
                             : c.depth == render_host::Depth::k16 ? "iterate16"
                                                                  : "iterateFloat"),
              1u);
  } else {
    EXPECT_TRUE(clean.output == *scenario.input) << "the copy case did not copy";
  }
  sweep::Sweep(scenario, RulesFor(lengths), ExtraFor(lengths));
}

INSTANTIATE_TEST_SUITE_P(
    Lives, OrrelinSweep,
    ::testing::Values(Case{"Orrelin_8bit_continue", render_host::Depth::k8, Case::kFull, 1, 1},
                      Case{"Orrelin_8bit_normalized", render_host::Depth::k8, Case::kFull, 2, 2},
                      Case{"Orrelin_8bit_loop", render_host::Depth::k8, Case::kFull, 3, 3},
                      Case{"Orrelin_8bit_pingpong", render_host::Depth::k8, Case::kFull, 4, 2},
                      Case{"Orrelin_16bit_continue", render_host::Depth::k16, Case::kFull, 1, 3},
                      Case{"Orrelin_16bit_normalized", render_host::Depth::k16, Case::kFull, 2, 1},
                      Case{"Orrelin_16bit_loop", render_host::Depth::k16, Case::kFull, 3, 2},
                      Case{"Orrelin_16bit_pingpong", render_host::Depth::k16, Case::kFull, 4, 3},
                      Case{"Orrelin_float_loop", render_host::Depth::kFloat, Case::kFull, 3, 2},
                      Case{"Orrelin_float_no_path_copy", render_host::Depth::kFloat, Case::kNoPath},
                      Case{"Orrelin_8bit_no_path_copy", render_host::Depth::k8, Case::kNoPath},
                      Case{"Orrelin_16bit_no_path_copy", render_host::Depth::k16, Case::kNoPath},
                      Case{"Orrelin_8bit_no_map_copy", render_host::Depth::k8, Case::kNoMap},
                      Case{"Orrelin_16bit_no_map_copy", render_host::Depth::k16, Case::kNoMap},
                      Case{"Orrelin_8bit_point_path_copy", render_host::Depth::k8,
                           Case::kPointPath}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Two failures in one render: the first is the result, whatever fails after
// it (the check-ins included), and the output stays as the rules say.
struct TwoFaults {
  const char* name;
  render_host::Fault first, second;  // nth counted over the whole life, per service
  PF_Err result;
  Output output;
};

class OrrelinFirstErrorWins : public ::testing::TestWithParam<TwoFaults> {};

TEST_P(OrrelinFirstErrorWins, TheFirstFailureIsTheRendersResult) {
  const sweep::Scenario scenario =
      MakeScenario(Case{"Orrelin_8bit_pingpong", render_host::Depth::k8, Case::kFull, 4, 2});
  const Life clean = sweep::RunLife(scenario, std::nullopt, true);
  const TwoFaults& t = GetParam();
  const Life life = sweep::RunLife(scenario, {t.first, t.second}, false);
  EXPECT_TRUE(life.faultFired) << "not both faults fired";
  const Expectation e = sweep::RenderGives(sweep::AsClean(clean), t.result, t.output);
  EXPECT_EQ(sweep::Check(life, e, clean, *scenario.input), "");
}

// Frame setup makes the first path checkout and check-in, three length
// queries and one evaluation, and the first two handles after global setup's.
INSTANTIATE_TEST_SUITE_P(Renders, OrrelinFirstErrorWins,
                         ::testing::Values(TwoFaults{"MapCheckoutThenMapCheckin",
                                                     {"checkout_param", 1, 7},
                                                     {"checkin_param", 1, 9},
                                                     7,
                                                     Output::kUntouched},
                                           TwoFaults{"LengthQueryThenPathCheckin",
                                                     {"PF_PathGetSegLength", 5, 7},
                                                     {"PF_CheckinPath", 2, 9},
                                                     7,
                                                     Output::kUntouched},
                                           TwoFaults{"WalkEvaluationThenPathCheckin",
                                                     {"PF_PathEvalSegLength", 10, 7},
                                                     {"PF_CheckinPath", 2, 9},
                                                     7,
                                                     Output::kUntouched},
                                           TwoFaults{"SampleTableThenPathCheckin",
                                                     {"host_new_handle", 4, 7},
                                                     {"PF_CheckinPath", 2, 9},
                                                     PF_Err_OUT_OF_MEMORY,
                                                     Output::kUntouched},
                                           TwoFaults{"PassThenPathCheckin",
                                                     {"iterate8", 1, 7},
                                                     {"PF_CheckinPath", 2, 9},
                                                     7,
                                                     Output::kUntouched},
                                           TwoFaults{"PathCheckinThenMapCheckin",
                                                     {"PF_CheckinPath", 2, 9},
                                                     {"checkin_param", 1, 11},
                                                     9,
                                                     Output::kClean}),
                         [](const ::testing::TestParamInfo<TwoFaults>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
