// Asks the host for a suite it does not offer, and passes the failure on.
#include "common.h"

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**,
                                PF_LayerDef*, void*) {
  if (cmd == PF_Cmd_PARAMS_SETUP) return fixture::AddOneSlider(in, out);
  if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
  const void* suite = nullptr;
  if (in->pica_basicP->AcquireSuite("PF Imaginary Suite", 1, &suite) != kSPNoError) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  in->pica_basicP->ReleaseSuite("PF Imaginary Suite", 1);
  return PF_Err_NONE;
}
