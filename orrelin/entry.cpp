// The module's entry point: its version and About text, global setup, and
// the command table that the entry point hands to the shared dispatcher.
// The effect's name and description are entries of the exported string
// table (string_table.h), which the host may read beside the entry point.
#include <cstddef>

#include "commands.h"
#include "plugin_api/support/command_dispatch.h"
#include "plugin_api/support/handles.h"
#include "plugin_api/support/plugin_export.h"
#include "plugin_api/support/suite_cache.h"
#include "string_table.h"

namespace orrelin {
namespace {

constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 5;
constexpr char kAboutFormat[] = "%s v%d.%d\r%s";

// "Orrelin v1.5\r", the description and the NUL fit return_msg: the
// sprintf has no bound of its own.
constexpr std::size_t kVersionPartLength = sizeof(" v1.5\r") - 1;
static_assert(sizeof(kEffectNameText) - 1 + kVersionPartLength + sizeof(kDescriptionText) <=
              sizeof(PF_OutData::return_msg));
static_assert(kMajorVersion == 1 && kMinorVersion == 5, "kVersionPartLength counts \"1.5\"");

}  // namespace

// Through the ANSI suite's sprintf, so that a host without the suite gets 516
// here as from every other command that needs one (Tessavane's About uses the
// utility callbacks).
PF_Err About(PF_InData* inData, PF_OutData* outData) {
  plugin_api::SuiteCache suites(inData->pica_basicP);
  const PF_ANSISuite1& ansi = suites.Ansi();
  ansi.sprintf(outData->return_msg, kAboutFormat, GetStringPtr(kStrName), kMajorVersion,
               kMinorVersion, GetStringPtr(kStrDescription));
  return PF_Err_NONE;
}

// Deep colour is the only flag: whatever the host handed in is replaced
// (Tessavane's adds it to them).
PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData) {
  outData->out_flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_FLOAT_COLOR_AWARE;
  outData->my_version = PF_VERSION(kMajorVersion, kMinorVersion, 0, 0, 1);
  return plugin_api::ReplaceGlobalData(inData, outData);
}

}  // namespace orrelin

namespace {

constexpr plugin_api::Commands kCommands = {
    .about = orrelin::About,
    .globalSetup = orrelin::GlobalSetup,
    .globalSetdown = plugin_api::DisposeGlobalData,
    .paramsSetup = orrelin::ParamsSetup,
    .frameSetup = orrelin::FrameSetup,
    .render = orrelin::Render,
    .frameSetdown = plugin_api::DisposeFrameData,
};

}  // namespace

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                PF_ParamDef* params[], PF_LayerDef* output, void*) {
  return plugin_api::DispatchCommand(kCommands, cmd, in_data, out_data, params, output);
}
