/*
 * Maps a command number to one entry of the plug-in's table and hands that entry's code back. The
 * switch runs inside GuardCommand, so an exception thrown by an entry becomes a code before it
 * reaches the noexcept boundary, where it would terminate the process. The setdown helpers match
 * BlockCommand, so a table can name them directly.
 */
#include "command_dispatch.h"

#include "command_guard.h"
#include "handles.h"

namespace plugin_api {

PF_Err DispatchCommand(const Commands& commands, PF_Cmd cmd, PF_InData* inData, PF_OutData* outData,
                       PF_ParamDef* params[], PF_LayerDef* output) noexcept {
  return GuardCommand([&]() -> PF_Err {
    switch (cmd) {
      case PF_Cmd_ABOUT:
        return commands.about(inData, outData);
      case PF_Cmd_GLOBAL_SETUP:
        return commands.globalSetup(inData, outData);
      case PF_Cmd_GLOBAL_SETDOWN:
        return commands.globalSetdown(inData, outData);
      case PF_Cmd_PARAMS_SETUP:
        return commands.paramsSetup(inData, outData);
      case PF_Cmd_FRAME_SETUP:
        return commands.frameSetup(inData, outData, params, output);
      case PF_Cmd_RENDER:
        return commands.render(inData, outData, params, output);
      case PF_Cmd_FRAME_SETDOWN:
        return commands.frameSetdown(inData, outData);
      default:
        return PF_Err_NONE;
    }
  });
}

PF_Err DisposeGlobalData(PF_InData* inData, PF_OutData* outData) {
  // Without an incoming handle the output field keeps its value.
  DisposeHandedIn(inData, inData->global_data, &outData->global_data);
  return PF_Err_NONE;
}

PF_Err DisposeFrameData(PF_InData* inData, PF_OutData* outData) {
  DisposeHandedIn(inData, inData->frame_data, &outData->frame_data);
  return PF_Err_NONE;
}

}  // namespace plugin_api
