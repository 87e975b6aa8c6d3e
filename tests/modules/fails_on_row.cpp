// Renders by iterate; every pixel at or past column 2 of row 5 and below
// fails with 1000 + its row-major index, so the first failure in row-major
// order is (2, 5).
#include "common.h"

namespace {

struct Info {
  int32_t width;
};

PF_Err Pixel(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
  const auto* info = static_cast<const Info*>(refcon);
  if (y >= 5 && x >= 2) return 1000 + y * info->width + x;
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
    Info info{output->width};
    return suites.Iterate8().iterate(in, 0, output->height, &params[0]->u.layer, nullptr, &info,
                                     Pixel, output);
  } catch (const plugin_api::PfError& e) {
    return e.code;
  }
}
