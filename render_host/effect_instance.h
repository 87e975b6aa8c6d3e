// One effect instance driven through its whole life, as the platform would:
// global setup and parameter setup at construction, then frame setup, render
// and frame setdown per frame, global setdown at destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "accounting.h"
#include "mask.h"
#include "module.h"
#include "plugin_api/pf_api.h"
#include "world.h"

namespace render_host {

struct ParamInfo {
  int index = 0;  // position in the parameter list; 0 is the input layer
  std::string name;
  PF_ParamType type = 0;
  int32_t id = 0;
  int32_t flags = 0;
  PF_ParamDef def{};                 // as registered (pointers cleared)
  std::vector<std::string> choices;  // popups, split at '|'
};

// "float slider", "angle", ...
const char* ParamTypeName(PF_ParamType type) noexcept;

struct SetResult {
  bool clamped = false;  // a float slider value was brought into its range
  double stored = 0.0;   // the value as stored
};

class EffectInstance {
 public:
  // Sends global setup and parameter setup; throws HostError(kPluginError)
  // when either fails, kBadParamRegistration when add_param is misused.
  explicit EffectInstance(std::shared_ptr<Module> module);
  // For tests that fail the setup commands' own calls: makes the instance
  // without sending anything, so that faults can be armed first; then
  // SendGlobalSetup and SendParamsSetup do what the other constructor does,
  // returning the plug-in's code instead of throwing.
  struct DeferSetup {};
  EffectInstance(std::shared_ptr<Module> module, DeferSetup);
  // Global setup; once it returned 0, global setdown is owed and is sent at
  // destruction.
  PF_Err SendGlobalSetup();
  // Parameter setup; when it returns 0, params() lists the parameters.
  // Throws HostError(kBadParamRegistration) when add_param is misused.
  PF_Err SendParamsSetup();
  // Sends global setdown.
  ~EffectInstance();
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  const std::vector<ParamInfo>& params() const noexcept;
  // Throws HostError(kUnknownParameter) naming the valid names.
  const ParamInfo& Param(std::string_view name) const;

  // Values by parameter name. Each throws HostError: kUnknownParameter,
  // kWrongParameterType, or kBadValue (non-finite, no such choice, a point or
  // angle whose fixed form does not fit, a mask that does not exist).
  SetResult SetFloat(std::string_view name, double value);  // clamped to valid range
  void SetAngle(std::string_view name, double degrees);
  void SetCheckbox(std::string_view name, bool on);
  void SetPopup(std::string_view name, int oneBased);
  void SetPopup(std::string_view name, std::string_view choice);
  void SetPoint(std::string_view name, double x, double y);  // full-resolution pixels
  // Percentages of the layer's width and height, worked out at each render
  // as a registered default percentage is.
  void SetPointPercent(std::string_view name, double xPercent, double yPercent);
  void SetLayer(std::string_view name, std::shared_ptr<const World> world);
  void SetLayerNone(std::string_view name);
  void SetLayerSelf(std::string_view name);            // the default
  void SetPath(std::string_view name, int maskIndex);  // 1-based; 0 none
  // Every parameter back to its registered default (layers to their default
  // binding), as after parameter setup. Not during a render.
  void ResetValues();

  // The effect's input layer (any depth; the render's depth follows it,
  // except that a plug-in that did not declare float worlds at global setup
  // gets a float input as 16 bits).
  void SetInput(std::shared_ptr<const World> world);
  // Masks of the input layer, numbered from 1 in the order added.
  int AddMask(Mask mask);
  // Forgets every mask, so that the next AddMask is mask 1 again.
  void ClearMasks();
  const std::vector<Mask>& masks() const noexcept;

  void SetQuality(bool high);                                     // default high
  void SetTime(int64_t frame, uint32_t fpsNum, uint32_t fpsDen);  // default 0 at 24/1
  void SetDownsample(PF_RationalScale x, PF_RationalScale y);     // default 1/1
  void SetPixelAspect(PF_RationalScale aspect);                   // default 1/1
  void SetThreads(int threads);                                   // 0: all cores, 1: serial
  // false: the utility block's handle callbacks are null, as on a host
  // without them (plug-ins then use their own allocator).
  void SetHostHandleCallbacks(bool present);

  // progress(done, total) from iterate's progress base and final.
  void SetProgressCallback(std::function<void(int64_t, int64_t)> progress);
  // Makes the running (or next) iterate return PF_Interrupt_CANCEL.
  void Cancel() noexcept;
  void ClearCancel() noexcept;

  // Frame setup, render and frame setdown for the current time. `output` is
  // made the render's size (the input's, reduced by the downsample) and depth
  // (see SetInput),
  // cleared to transparent black, and rendered into. Returns the first
  // non-zero code of the three commands (render is skipped when frame setup
  // fails); frame setdown is always sent.
  PF_Err Render(World* output);

  // Calls body(y0, y1) for chunks covering rows [0, rows) exactly once each,
  // on the instance's workers as its own passes are (serially with one
  // thread): for a caller's per-frame work on worlds around a render. May
  // throw what body throws.
  void ParallelRows(int32_t rows, int64_t rowCost,
                    const std::function<void(int32_t, int32_t)>& body);

  // The About text.
  std::string About();

  // One command with the instance's current blocks, for tests; the host
  // hands handles back as it does in Render. `output` may be null.
  PF_Err Command(PF_Cmd cmd, World* output);
  PF_InData& inData() noexcept;
  PF_OutData& outData() noexcept;

  Accounting& accounting() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace render_host
