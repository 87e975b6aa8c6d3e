// A small plug-in for the tool's tests: copies its input (or its "Layer")
// to the output through the iterate service, returns "Error Code" from the
// render when it is not 0, and with "Slow" on takes a millisecond per row so
// that a render can be interrupted.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "plugin_api/pf_api.h"
#include "plugin_api/support/plugin_export.h"

namespace {

// The values serve both as parameter ids and as indexes into `params`. Index 0 is the input layer,
// so they start at 1, and kNumParams, 8, counts that layer too.
enum { kErrorCode = 1, kSource, kLayer, kSlow, kPath, kAngle, kPoint, kNumParams };

// Takes the definition by value, so the name goes into a copy. snprintf cuts a name that is too
// long and still ends it with a NUL.
PF_Err Add(PF_InData* in, PF_ParamDef def, const char* name) {
  std::snprintf(def.name, sizeof def.name, "%s", name);
  return in->inter.add_param(in->effect_ref, -1, &def);
}

// The parameters must be added in the order of the enum, because Render finds them by index. `d`
// is cleared before each one so that no field of the previous type is left in it.
PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
  PF_Err err = 0;
  PF_ParamDef d{};
  d.param_type = PF_Param_FLOAT_SLIDER;
  d.uu.id = kErrorCode;
  d.u.floatSlider.valid_min = 0;
  d.u.floatSlider.valid_max = 100000;
  d.u.floatSlider.slider_max = 1000;
  if ((err = Add(in, d, "Error Code"))) return err;
  d = {};
  d.param_type = PF_Param_POPUP;
  d.uu.id = kSource;
  // Popup values count from 1: 1 is "Input" and 2 is "Layer", which Render tests for.
  d.u.popup.value = d.u.popup.dephault = 1;
  d.u.popup.num_choices = 2;
  d.u.popup.names = "Input|Layer";
  if ((err = Add(in, d, "Source"))) return err;
  d = {};
  d.param_type = PF_Param_LAYER;
  d.uu.id = kLayer;
  d.u.layer.dephault = PF_LayerDefault_MYSELF;
  if ((err = Add(in, d, "Layer"))) return err;
  d = {};
  d.param_type = PF_Param_CHECKBOX;
  d.uu.id = kSlow;
  d.u.checkbox.label = "";
  if ((err = Add(in, d, "Slow"))) return err;
  d = {};
  d.param_type = PF_Param_PATH;
  d.uu.id = kPath;
  if ((err = Add(in, d, "Path"))) return err;
  d = {};
  d.param_type = PF_Param_ANGLE;
  d.uu.id = kAngle;
  if ((err = Add(in, d, "Angle"))) return err;
  d = {};
  d.param_type = PF_Param_POINT;
  d.uu.id = kPoint;
  // 50 in fixed point with 16 fraction bits, 3276800.
  d.u.point.x_dephault = d.u.point.y_dephault = 50 << 16;
  if ((err = Add(in, d, "Point"))) return err;
  // Set only once every parameter has been accepted.
  out->num_params = kNumParams;
  return 0;
}

// Read by the pixel functions; atomic, since instances of the module may
// render at once on threads of their own (many stills in one run).
std::atomic<bool> gSlow{false};

template <typename Pixel>
PF_Err CopyPixel(void*, int32_t x, int32_t, Pixel* in, Pixel* out) {
  // Only column 0 sleeps, which makes it one pause per row whatever the width.
  if (gSlow && x == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *out = *in;
  return 0;
}

PF_Err Render(PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output) {
  const double code = params[kErrorCode]->u.floatSlider.value;
  // Returns before anything is checked out or acquired, so there is nothing to give back. The cast
  // drops the fraction: 12.7 returns 12.
  if (code != 0) return static_cast<PF_Err>(code);
  // Must be set before iterate starts, because CopyPixel gets no refcon and reads the flag from
  // here.
  gSlow = params[kSlow]->u.checkbox.value != 0;
  PF_ParamDef layer{};
  PF_EffectWorld* src = &params[0]->u.layer;
  const bool fromLayer = params[kSource]->u.popup.value == 2;
  if (fromLayer) {
    PF_Err err = in->inter.checkout_param(in->effect_ref, kLayer, in->current_time, in->time_step,
                                          in->time_scale, &layer);
    if (err) return err;
    // A layer without pixels leaves the input as the source.
    if (layer.u.layer.data) src = &layer.u.layer;
  }
  // From here on errors are kept in `err` instead of returned at once, so that a checked-out layer
  // still reaches checkin_param.
  PF_Err err = 0;
  // The output's depth picks both the suite and the pixel type of the callback; the two must
  // agree.
  const bool deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;
  const void* suite = nullptr;
  const char* name = deep ? kPFIterate16Suite : kPFIterate8Suite;
  if (in->pica_basicP->AcquireSuite(name, 1, &suite) != kSPNoError) {
    err = PF_Err_BAD_CALLBACK_PARAM;
  } else {
    if (deep) {
      err = static_cast<const PF_Iterate16Suite1*>(suite)->iterate(
          in, 0, output->height, src, nullptr, nullptr, CopyPixel<PF_Pixel16>, output);
    } else {
      err = static_cast<const PF_Iterate8Suite1*>(suite)->iterate(
          in, 0, output->height, src, nullptr, nullptr, CopyPixel<PF_Pixel>, output);
    }
    in->pica_basicP->ReleaseSuite(name, 1);
  }
  // Comes after iterate, since `src` may point into the checked-out layer.
  if (fromLayer) in->inter.checkin_param(in->effect_ref, &layer);
  return err;
}

}  // namespace

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                                PF_LayerDef* output, void*) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      std::snprintf(out->return_msg, sizeof out->return_msg, "FxTest v1.0\rA module for tests.");
      return 0;
    case PF_Cmd_GLOBAL_SETUP:
      // Declares 16-bit support, which the deep branch in Render provides.
      out->out_flags = PF_OutFlag_DEEP_COLOR_AWARE;
      return 0;
    case PF_Cmd_PARAMS_SETUP:
      return ParamsSetup(in, out);
    case PF_Cmd_RENDER:
      return Render(in, params, output);
    // Commands without work here succeed.
    default:
      return 0;
  }
}
