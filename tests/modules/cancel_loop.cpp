// Renders by running iterate many times over, passing on the first non-zero
// result: a render long enough to be cancelled.
#include "common.h"

namespace {

PF_Err Pixel(void*, int32_t, int32_t, PF_Pixel* in, PF_Pixel* out) {
  *out = *in;
  return PF_Err_NONE;
}

}  // namespace

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef** params,
                                PF_LayerDef* output, void*) {
  try {
    if (cmd == PF_Cmd_PARAMS_SETUP) return fixture::AddOneSlider(in, out);
    if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
    plugin_api::SuiteCache suites(in->pica_basicP);
    for (int pass = 0; pass < 100000; ++pass) {
      const PF_Err err = suites.Iterate8().iterate(in, pass, 100000, &params[0]->u.layer, nullptr,
                                                   nullptr, Pixel, output);
      if (err) return err;
    }
    return PF_Err_NONE;
  } catch (const plugin_api::PfError& e) {
    return e.code;
  }
}
