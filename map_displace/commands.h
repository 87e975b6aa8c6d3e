// The commands of the effect, as the entry point's table names them (global
// and frame setdown are the shared ones of command_dispatch.h). Each returns
// a host error code; a missing host suite is raised as pf::PfError and turned
// into its code by the dispatcher.
#pragma once

#include "host/pf_api.h"

namespace map_displace {

PF_Err About(PF_InData* inData, PF_OutData* outData);
PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData);
PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData);
PF_Err FrameSetup(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[],
                  PF_LayerDef* output);
PF_Err Render(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[], PF_LayerDef* output);

}  // namespace map_displace
