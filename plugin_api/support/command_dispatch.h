// The entry point's one dispatcher, shared by the plug-ins: each plug-in
// names its commands in a table, and its EntryPointFunc hands the call here.
#pragma once

#include "plugin_api/pf_data_blocks.h"

namespace plugin_api {

// A command that needs only the data blocks, and one that also reads the
// parameters and the output world.
using BlockCommand = PF_Err (*)(PF_InData* inData, PF_OutData* outData);
using LayerCommand = PF_Err (*)(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[],
                                PF_LayerDef* output);

// A plug-in's commands; none may be null.
struct Commands {
  BlockCommand about;
  BlockCommand globalSetup;
  BlockCommand globalSetdown;
  BlockCommand paramsSetup;
  LayerCommand frameSetup;
  LayerCommand render;
  BlockCommand frameSetdown;
};

// Runs the command `cmd` names under the command guard: whatever it raises
// becomes a code (a PfError its own, a failed allocation 4, anything else
// 516). An unknown command number returns 0 and touches nothing. Each
// command keeps its suite cache in its own scope, so its suites are
// released before a raised code is caught.
PF_Err DispatchCommand(const Commands& commands, PF_Cmd cmd, PF_InData* inData, PF_OutData* outData,
                       PF_ParamDef* params[], PF_LayerDef* output) noexcept;

// Global setdown and frame setdown as both plug-ins answer them: the handle
// handed back in is freed and the output block's field cleared. Always 0.
PF_Err DisposeGlobalData(PF_InData* inData, PF_OutData* outData);
PF_Err DisposeFrameData(PF_InData* inData, PF_OutData* outData);

}  // namespace plugin_api
