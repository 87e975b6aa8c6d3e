// The commands of the effect, as the entry point's table names them (global
// and frame setdown are the shared ones of command_dispatch.h). Each returns
// a host error code; a missing host suite is raised as plugin_api::PfError and turned
// into its code by the dispatcher.
#pragma once

#include "plugin_api/pf_api.h"

namespace orrelin {

PF_Err About(PF_InData* inData, PF_OutData* outData);
PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData);
PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData);
PF_Err FrameSetup(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[],
                  PF_LayerDef* output);
PF_Err Render(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[], PF_LayerDef* output);

}  // namespace orrelin
