// Shared by the misbehaving test modules: an entry point that answers every
// command with 0 except the one each module gets wrong.
#pragma once

#include <cstring>

#include "plugin_api/pf_api.h"
#include "plugin_api/support/plugin_export.h"
#include "plugin_api/support/suite_cache.h"

namespace fixture {

// One float slider, so that parameter setup has something to register.
inline PF_Err AddOneSlider(PF_InData* in, PF_OutData* out) {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.uu.id = 1;
  def.param_type = PF_Param_FLOAT_SLIDER;
  def.u.floatSlider.valid_max = 10;
  std::strcpy(def.name, "Value");
  const PF_Err err = in->inter.add_param(in->effect_ref, -1, &def);
  if (!err) out->num_params = 2;
  return err;
}

}  // namespace fixture
