// The fixture effect: uses every host service across the module boundary.
//
// Parameters: "Offset" (float slider, pixels added to x before sampling),
// "Layer" (layer, sampled), "Angle" (angle), "Point" (point), "Mode" (popup:
// 1 sample by iterate, 2 copy, 3 copy_hq), "Use Input" (checkbox: the pixel
// function writes its `in` pixel instead of sampling), "Path" (path), and a
// group around the last two.
//
// The render writes a report into return_msg with the ANSI suite's sprintf:
// "paths=N segments=S open=O length=L end=X,Y start=X,Y cos=C sin=S point=X,Y".
// Render fails with 90 when the global or frame handle does not come back.
#include <cstring>

#include "plugin_api/pf_api.h"
#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/handles.h"
#include "plugin_api/support/plugin_export.h"
#include "plugin_api/support/suite_cache.h"

namespace {

// These values index params[] in Render, so they must follow the order of the add calls in
// ParamsSetup. They start at 1 because params[0] is the input layer.
enum { kOffset = 1, kLayer, kAngle, kPoint, kMode, kGroup, kUseInput, kPath, kGroupEnd, kCount };
// Frame setup stores this in the frame handle and Render compares it, which shows that the host
// returned the same memory.
constexpr uint32_t kFrameMagic = 0xF1C7u;

// Passed to the pixel function as its refcon. It lives on RenderDepth's stack and is valid just
// while iterate runs.
template <class Pixel>
struct FixtureInfo {
  PF_InData* inData;
  PF_SampPB sampPB;
  PF_Fixed offset;
  bool useInput;
};

template <class Pixel>
PF_Err SampleLayer(void* refcon, int32_t x, int32_t y, Pixel* in, Pixel* out) {
  auto* info = static_cast<FixtureInfo<Pixel>*>(refcon);
  if (info->useInput) {
    *out = *in;
    return PF_Err_NONE;
  }
  // Coordinates are 16.16 fixed point: x = 3 with an offset of 2.5 gives 196608 + 163840 = 360448,
  // or 5.5 pixels. The sum must stay below 32768 pixels to fit.
  const PF_Fixed fx = x * 65536 + info->offset, fy = y * 65536;
  // The pixel size tells 8-bit from 16-bit. The choice must be made at compile time, since each
  // sampler takes its own output pixel type.
  if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
    return info->inData->utils->subpixel_sample(info->inData->effect_ref, fx, fy, &info->sampPB,
                                                out);
  } else {
    return info->inData->utils->subpixel_sample16(info->inData->effect_ref, fx, fy, &info->sampPB,
                                                  out);
  }
}

PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
  // Index -1 appends the parameter, so the order of the calls alone decides its place in params[].
  auto add = [&](PF_ParamDef& def, int id, PF_ParamType type, const char* name) {
    def.uu.id = id;
    def.param_type = type;
    in->utils->ansi.strcpy(def.name, name);
    return in->inter.add_param(in->effect_ref, -1, &def);
  };
  PF_Err err = PF_Err_NONE;
  PF_ParamDef def;
  // The one def is reused, so it is cleared before each parameter; otherwise values from the
  // previous type's union member would carry over.
  std::memset(&def, 0, sizeof def);
  def.u.floatSlider.valid_min = -1000;
  def.u.floatSlider.valid_max = 1000;
  def.u.floatSlider.slider_max = 100;
  def.u.floatSlider.value = 0.0;
  // The first failure ends the setup at once, with num_params not yet set.
  if ((err = add(def, kOffset, PF_Param_FLOAT_SLIDER, "Offset"))) return err;
  std::memset(&def, 0, sizeof def);
  def.u.layer.dephault = PF_LayerDefault_MYSELF;
  if ((err = add(def, kLayer, PF_Param_LAYER, "Layer"))) return err;
  std::memset(&def, 0, sizeof def);
  if ((err = add(def, kAngle, PF_Param_ANGLE, "Angle"))) return err;
  std::memset(&def, 0, sizeof def);
  // Points are 16.16 too: 50 << 16 is 3276800, which stands for 50.0.
  def.u.point.x_dephault = def.u.point.x_value = 50 << 16;
  def.u.point.y_dephault = def.u.point.y_value = 25 << 16;
  if ((err = add(def, kPoint, PF_Param_POINT, "Point"))) return err;
  std::memset(&def, 0, sizeof def);
  // Popup values count from 1 in the order of these names, and RenderDepth tests for 2 and 3, so
  // reordering them changes what it does.
  def.u.popup.names = "Sample|Copy|Copy HQ";
  def.u.popup.num_choices = 3;
  def.u.popup.value = def.u.popup.dephault = 1;
  if ((err = add(def, kMode, PF_Param_POPUP, "Mode"))) return err;
  std::memset(&def, 0, sizeof def);
  def.flags = PF_ParamFlag_START_COLLAPSED;
  if ((err = add(def, kGroup, PF_Param_GROUP_START, "Extras"))) return err;
  std::memset(&def, 0, sizeof def);
  def.u.checkbox.label = "on";
  if ((err = add(def, kUseInput, PF_Param_CHECKBOX, "Use Input"))) return err;
  std::memset(&def, 0, sizeof def);
  if ((err = add(def, kPath, PF_Param_PATH, "Path"))) return err;
  std::memset(&def, 0, sizeof def);
  // The group end takes an index of its own and closes the group opened at kGroup.
  if ((err = add(def, kGroupEnd, PF_Param_GROUP_END, ""))) return err;
  // The count includes the input layer at index 0: nine parameters are added and kCount is 10.
  out->num_params = kCount;
  return PF_Err_NONE;
}

// Measures mask path_id: segment count, total length, the end point (asked
// past the end of the last segment) and the start point.
struct PathReport {
  // The zeros are what the report shows when no mask is selected.
  int32_t paths = 0, segments = 0;
  PF_Boolean open = 0;
  double length = 0.0, endX = 0.0, endY = 0.0, startX = 0.0, startY = 0.0;
};

PF_Err MeasurePath(PF_InData* in, plugin_api::SuiteCache& suites, PF_PathID id, PathReport* r) {
  // Both suites are fetched before the checkout, so an exception while getting one could not leave
  // a path checked out.
  const PF_PathQuerySuite1& query = suites.PathQuery();
  const PF_PathDataSuite1& data = suites.PathData();
  PF_Err err = query.PF_NumPaths(in->effect_ref, &r->paths);
  PF_PathOutlinePtr path = nullptr;
  if (!err)
    err = query.PF_CheckoutPath(in->effect_ref, id, in->current_time, in->time_step, in->time_scale,
                                &path);
  // A failed checkout gives no path, so there is nothing to check in; from here on the function
  // leaves through the check-in at its end.
  if (err) return err;
  err = data.PF_PathIsOpen(in->effect_ref, path, &r->open);
  if (!err) err = data.PF_PathNumSegments(in->effect_ref, path, &r->segments);
  for (int32_t i = 0; !err && i < r->segments; ++i) {
    PF_PathSegPrepPtr prep = nullptr;
    err = data.PF_PathPrepareSegLength(in->effect_ref, path, i, 100, &prep);
    // The preparation failed, so the cleanup below is skipped for this segment, but the path is
    // still checked in.
    if (err) break;
    double len = 0.0;
    err = data.PF_PathGetSegLength(in->effect_ref, path, i, &prep, &len);
    r->length += len;
    if (!err && i == 0) {
      err = data.PF_PathEvalSegLength(in->effect_ref, path, &prep, i, 0.0, &r->startX, &r->startY);
    }
    // The end is asked 5 units beyond the last segment, for example at 45 on a length of 40. A
    // path of one segment takes both this branch and the one above, with the same preparation.
    if (!err && i == r->segments - 1) {
      err =
          data.PF_PathEvalSegLength(in->effect_ref, path, &prep, i, len + 5.0, &r->endX, &r->endY);
    }
    // Cleanup runs even when measuring failed, because the preparation exists by now; its own
    // error counts if there was none before.
    const PF_Err clean = data.PF_PathCleanupSegLength(in->effect_ref, path, i, &prep);
    if (!err) err = clean;
  }
  const PF_Err checkin = query.PF_CheckinPath(in->effect_ref, id, false, path);
  return err ? err : checkin;
}

template <class Pixel>
PF_Err RenderDepth(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
                   plugin_api::SuiteCache& suites, PF_ParamDef* layer) {
  const int32_t mode = params[kMode]->u.popup.value;
  PF_Err err = PF_Err_NONE;
  // Both copy modes read the input layer at params[0], so Offset, Layer and Use Input have no
  // effect on them.
  if (mode == 2)
    return suites.WorldTransform().copy(in->effect_ref, &params[0]->u.layer, output, nullptr,
                                        nullptr);
  if (mode == 3)
    return suites.WorldTransform().copy_hq(in->effect_ref, &params[0]->u.layer, output, nullptr,
                                           nullptr);
  FixtureInfo<Pixel> info{};
  info.inData = in;
  // The sampler reads from the checked-out layer, while iterate hands over pixels of the input
  // layer; the checkout must therefore last until iterate returns.
  info.sampPB.src = &layer->u.layer;
  info.offset = plugin_api::FixedFromPixels(params[kOffset]->u.floatSlider.value);
  info.useInput = params[kUseInput]->u.checkbox.value != 0;
  err = suites.Iterate<Pixel>().iterate(in, 0, output->height, &params[0]->u.layer, nullptr, &info,
                                        SampleLayer<Pixel>, output);
  (void)out;
  return err;
}

PF_Err Render(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output) {
  // Both handle checks come before the checkout, so returning here leaves nothing to give back.
  if (in->global_data == nullptr || *static_cast<uint8_t*>(*in->global_data) != 1) return 90;
  if (out->frame_data == nullptr || *static_cast<uint32_t*>(*out->frame_data) != kFrameMagic) {
    return 90;
  }
  plugin_api::SuiteCache suites(in->pica_basicP);
  PF_ParamDef layer;
  // Cleared because the check-in at the end also runs after a failed checkout and would otherwise
  // be given uninitialised memory.
  std::memset(&layer, 0, sizeof layer);
  PF_Err err = in->inter.checkout_param(in->effect_ref, kLayer, in->current_time, in->time_step,
                                        in->time_scale, &layer);
  // Declared outside the try block so that the disposal after the catch can reach it.
  PF_Handle scratch = nullptr;
  try {
    if (!err) {
      scratch = plugin_api::NewHandle(in, 256);
      if (scratch == nullptr) err = PF_Err_OUT_OF_MEMORY;
    }
    if (!err) {
      err = (output->world_flags & PF_WorldFlag_DEEP)
                ? RenderDepth<PF_Pixel16>(in, out, params, output, suites, &layer)
                : RenderDepth<PF_Pixel>(in, out, params, output, suites, &layer);
    }
    PathReport report;
    // A path id of 0 means no mask is chosen; measuring is skipped and the report keeps its zeros.
    if (!err && params[kPath]->u.path.path_id != 0) {
      err = MeasurePath(in, suites, params[kPath]->u.path.path_id, &report);
    }
    if (!err) {
      // The angle is in 16.16 degrees and the factor is pi / 180: 5898240 is 90 degrees, about
      // 1.5708 radians.
      const double angle =
          plugin_api::DoubleFromFixed(params[kAngle]->u.angle.value) * 0.017453292519943295;
      // The point is printed as raw fixed-point integers, so 50 pixels appears as 3276800.
      suites.Ansi().sprintf(
          out->return_msg,
          "paths=%d segments=%d open=%d length=%.9f end=%.6f,%.6f start=%.6f,%.6f cos=%.6f "
          "sin=%.6f point=%d,%d",
          report.paths, report.segments, report.open, report.length, report.endX, report.endY,
          report.startX, report.startY, in->utils->ansi.cos(angle), in->utils->ansi.sin(angle),
          params[kPoint]->u.point.x_value, params[kPoint]->u.point.y_value);
    }
  } catch (const plugin_api::PfError& e) {
    // Caught here and not left to the entry point, so that the disposal and check-in below still
    // run.
    err = e.code;
  }
  plugin_api::DisposeHandle(in, scratch);
  // The check-in's result is dropped, so an earlier error stays the render's result and a failing
  // check-in does not spoil a good render.
  in->inter.checkin_param(in->effect_ref, &layer);
  return err;
}

}  // namespace

PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                                PF_LayerDef* output, void*) {
  // Exceptions must not cross the module boundary into the host, so every command runs inside this
  // try and failures leave as codes.
  try {
    switch (cmd) {
      case PF_Cmd_ABOUT: {
        plugin_api::SuiteCache suites(in->pica_basicP);
        suites.Ansi().sprintf(out->return_msg, "%s v%d.%d", "Fixture", 1, 0);
        return PF_Err_NONE;
      }
      case PF_Cmd_GLOBAL_SETUP:
        out->out_flags |= PF_OutFlag_DEEP_COLOR_AWARE;
        out->my_version = PF_VERSION(1, 0, 0, 0, 1);
        out->global_data = plugin_api::NewHandle(in, 1);
        // The handle is tested before the byte is written through it; Render later looks for that
        // 1.
        if (out->global_data == nullptr) return PF_Err_OUT_OF_MEMORY;
        *static_cast<uint8_t*>(*out->global_data) = 1;
        return PF_Err_NONE;
      case PF_Cmd_GLOBAL_SETDOWN:
        plugin_api::DisposeHandle(in, in->global_data);
        // Cleared so that the host does not keep a pointer to the disposed handle.
        out->global_data = nullptr;
        return PF_Err_NONE;
      case PF_Cmd_PARAMS_SETUP:
        return ParamsSetup(in, out);
      case PF_Cmd_FRAME_SETUP:
        // A frame handle left from an earlier setup is released before its replacement is made.
        plugin_api::DisposeHandle(in, in->frame_data);
        out->frame_data = plugin_api::NewHandle(in, sizeof(uint32_t));
        if (out->frame_data == nullptr) return PF_Err_OUT_OF_MEMORY;
        *static_cast<uint32_t*>(*out->frame_data) = kFrameMagic;
        return PF_Err_NONE;
      case PF_Cmd_RENDER:
        return Render(in, out, params, output);
      case PF_Cmd_FRAME_SETDOWN:
        plugin_api::DisposeHandle(in, in->frame_data);
        out->frame_data = nullptr;
        return PF_Err_NONE;
      default:
        // Commands not handled above are accepted without doing anything.
        return PF_Err_NONE;
    }
  } catch (const plugin_api::PfError& e) {
    return e.code;
  } catch (...) {
    // Exceptions other than PfError carry no host code, so they are all reported as running out of
    // memory, as std::bad_alloc would be.
    return PF_Err_OUT_OF_MEMORY;
  }
}
