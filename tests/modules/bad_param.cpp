// Misuses add_param in one of three ways, chosen at build time:
// FX_BAD_INDEX (index 0), FX_BAD_TYPE (type 99), FX_BAD_NAME (32 bytes, no NUL).
#include "common.h"

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                                void*) {
  if (cmd != PF_Cmd_PARAMS_SETUP) return PF_Err_NONE;
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.param_type = PF_Param_CHECKBOX;
  std::strcpy(def.name, "Fine");
  int32_t index = -1;
#if defined(FX_BAD_INDEX)
  index = 0;
#elif defined(FX_BAD_TYPE)
  def.param_type = 99;
#elif defined(FX_BAD_NAME)
  std::memset(def.name, 'n', sizeof def.name);
#endif
  // The error is deliberately ignored: the host must refuse the instance anyway.
  in->inter.add_param(in->effect_ref, index, &def);
  return PF_Err_NONE;
}
