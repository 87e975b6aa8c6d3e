// The commands of the effect, as the entry point dispatches them. Each
// returns a host error code; a missing host suite is raised as pf::PfError
// and turned into its code by the entry point.
#pragma once

#include "host/pf_api.h"

namespace orrelin {

PF_Err About(PF_InData* inData, PF_OutData* outData);
PF_Err GlobalSetup(PF_InData* inData, PF_OutData* outData);
PF_Err GlobalSetdown(PF_InData* inData, PF_OutData* outData);
PF_Err ParamsSetup(PF_InData* inData, PF_OutData* outData);
PF_Err FrameSetup(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[],
                  PF_LayerDef* output);
PF_Err Render(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err FrameSetdown(PF_InData* inData, PF_OutData* outData);

}  // namespace orrelin
