// The module's entry point: its command table, the About text, and the
// global handle.
#include <cstddef>

#include "commands.h"
#include "host/support/command_dispatch.h"
#include "host/support/handles.h"
#include "host/support/plugin_export.h"
#include "host/support/suite_cache.h"
#include "string_table.h"

namespace path_displace {
namespace {

// Answers the host's commands: EntryPointFunc passes them with a constant table to the shared
// dispatcher, which picks the handler. About and global setup are written here, and what they
// produce goes back to the host through outData.
constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 5;
constexpr char kAboutFormat[] = "%s v%d.%d\r%s";

// "Orrelin v1.5\r", the description and the NUL fit return_msg: the suite's
// sprintf has no bound of its own.
constexpr std::size_t kVersionPartLength = sizeof(" v1.5\r") - 1;
// The name is counted without its NUL and the description with it, as the message ends in just
// one.
static_assert(sizeof(kEffectNameText) - 1 + kVersionPartLength + sizeof(kDescriptionText) <=
              sizeof(PF_OutData::return_msg));
// A version such as 1.10 would print one character more than the length above allows for.
static_assert(kMajorVersion == 1 && kMinorVersion == 5, "kVersionPartLength counts \"1.5\"");

}  // namespace

// A missing suite leaves as an exception before return_msg is written.
PF_Err About(PF_InData* inData, PF_OutData* outData) {
  pf::SuiteCache suites(inData->pica_basicP);
  const PF_ANSISuite1& ansi = suites.Ansi();
  ansi.sprintf(outData->return_msg, kAboutFormat, GetStringPtr(kStrName), kMajorVersion,
               kMinorVersion, GetStringPtr(kStrDescription));
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData) {
  outData->my_version = PF_VERSION(kMajorVersion, kMinorVersion, 0, 0, 1);
  // With this flag the host may hand over 16-bit worlds, so the render must handle both depths.
  outData->out_flags = PF_OutFlag_DEEP_COLOR_AWARE;
  return pf::ReplaceGlobalData(inData, outData);
}

}  // namespace path_displace

namespace {

// Designated initializers must follow the member order of pf::Commands.
constexpr pf::Commands kCommands = {
    .about = path_displace::About,
    .globalSetup = path_displace::GlobalSetup,
    .globalSetdown = pf::DisposeGlobalData,
    .paramsSetup = path_displace::ParamsSetup,
    .frameSetup = path_displace::FrameSetup,
    .render = path_displace::Render,
    .frameSetdown = pf::DisposeFrameData,
};

}  // namespace

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                PF_ParamDef* params[], PF_LayerDef* output, void*) {
  return pf::DispatchCommand(kCommands, cmd, in_data, out_data, params, output);
}
