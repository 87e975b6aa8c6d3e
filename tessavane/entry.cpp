// The module's entry point: its version and About text, global setup, and
// the command table that the entry point hands to the shared dispatcher.
#include <cstddef>

#include "commands.h"
#include "plugin_api/support/command_dispatch.h"
#include "plugin_api/support/handles.h"
#include "plugin_api/support/plugin_export.h"

namespace tessavane {
namespace {

constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 5;
constexpr char kEffectName[] = "Tessavane";
constexpr char kDescription[] =
    "Quabbet.\rCopyright 2026 The Quabbet developers.\r\rhttps://quabbet.example/tessavane";
constexpr char kAboutFormat[] = "%s, v%d.%d\r%s";

// "Tessavane, v1.5\r", the description and the NUL fit return_msg: the
// sprintf has no bound of its own.
constexpr std::size_t kVersionPartLength = sizeof(", v1.5\r") - 1;
static_assert(sizeof(kEffectName) - 1 + kVersionPartLength + sizeof(kDescription) <=
              sizeof(PF_OutData::return_msg));
static_assert(kMajorVersion == 1 && kMinorVersion == 5, "kVersionPartLength counts \"1.5\"");

}  // namespace

// Through the utility callbacks' sprintf: Tessavane's About needs no suite
// (Orrelin's takes the ANSI suite's, and so answers 516 without it).
PF_Err About(PF_InData* inData, PF_OutData* outData) {
  inData->utils->ansi.sprintf(outData->return_msg, kAboutFormat, kEffectName, kMajorVersion,
                              kMinorVersion, kDescription);
  return PF_Err_NONE;
}

// Adds deep colour to the flags the host handed in (Orrelin's replaces them).
PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData) {
  outData->out_flags |= PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_FLOAT_COLOR_AWARE;
  outData->my_version = PF_VERSION(kMajorVersion, kMinorVersion, 0, 0, 1);
  return plugin_api::ReplaceGlobalData(inData, outData);
}

}  // namespace tessavane

namespace {

constexpr plugin_api::Commands kCommands = {
    .about = tessavane::About,
    .globalSetup = tessavane::GlobalSetup,
    .globalSetdown = plugin_api::DisposeGlobalData,
    .paramsSetup = tessavane::ParamsSetup,
    .frameSetup = tessavane::FrameSetup,
    .render = tessavane::Render,
    .frameSetdown = plugin_api::DisposeFrameData,
};

}  // namespace

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                PF_ParamDef* params[], PF_LayerDef* output, void*) {
  return plugin_api::DispatchCommand(kCommands, cmd, in_data, out_data, params, output);
}
