// The module's entry point: its command table, the About text, and the
// global and frame handles.
#include "commands.h"
#include "map_displace_info.h"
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

// "Tessavane, v1.5\r" and the description, with its NUL, fit return_msg.
static_assert(sizeof(kEffectName) - 1 + 8 + sizeof(kDescription) <= sizeof(PF_OutData::return_msg));

}  // namespace

PF_Err About(PF_InData* inData, PF_OutData* outData) {
  inData->utils->ansi.sprintf(outData->return_msg, kAboutFormat, kEffectName, kMajorVersion,
                              kMinorVersion, kDescription);
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData) {
  outData->out_flags |= PF_OutFlag_DEEP_COLOR_AWARE;
  outData->my_version = PF_VERSION(kMajorVersion, kMinorVersion, 0, 0, 1);
  return plugin_api::ReplaceGlobalData(inData, outData);
}

// The vector field for the frame's width x height, counted in 64 bits; 4 when
// it cannot be had, the handle field then null.
PF_Err FrameSetup(PF_InData* inData, PF_OutData* outData, PF_ParamDef*[], PF_LayerDef*) {
  if (inData->frame_data != nullptr) plugin_api::DisposeHandle(inData, inData->frame_data);
  outData->frame_data = nullptr;
  const int64_t count = static_cast<int64_t>(inData->width) * inData->height;
  if (count < 0) return PF_Err_OUT_OF_MEMORY;
  const uint64_t bytes = VectorFieldBytes(static_cast<uint64_t>(count));
  if (bytes == 0) return PF_Err_OUT_OF_MEMORY;
  PF_Handle handle = plugin_api::NewHandle(inData, bytes);
  if (handle == nullptr || *handle == nullptr) {
    plugin_api::DisposeHandle(inData, handle);
    return PF_Err_OUT_OF_MEMORY;
  }
  *FieldHeader(handle) = VectorFieldHeader{static_cast<uint64_t>(count), 0};
  outData->frame_data = handle;
  return PF_Err_NONE;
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
