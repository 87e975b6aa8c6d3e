// The render command: the per-render record, the map layer's checkout, and
// either a copy of the input (nothing to displace) or the two passes over the
// output world.
#include "commands.h"
#include "displace_by_vectors.h"
#include "params.h"
#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/param_checkout.h"
#include "plugin_api/support/suite_cache.h"
#include "records.h"
#include "render_vectors.h"

namespace tessavane {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
// The render's answer when the frame data is missing or smaller than the
// output world: the host did not hand back what frame setup made for it.
constexpr PF_Err kErrNoVectorField = PF_Err_BAD_CALLBACK_PARAM;

template <class Pixel>
struct Passes;
template <>
struct Passes<PF_Pixel> {
  static constexpr PF_IteratePixel8Func kVectors = RenderVectors8;
  static constexpr PF_IteratePixel8Func kDisplace = DisplaceByVectors8;
};
template <>
struct Passes<PF_Pixel16> {
  static constexpr PF_IteratePixel16Func kVectors = RenderVectors16;
  static constexpr PF_IteratePixel16Func kDisplace = DisplaceByVectors16;
};
template <>
struct Passes<PF_PixelFloat> {
  static constexpr PF_IteratePixelFloatFunc kVectors = RenderVectorsFloat;
  static constexpr PF_IteratePixelFloatFunc kDisplace = DisplaceByVectorsFloat;
};

// Pass 1 fills the field, pass 2 reads it; the second runs only after the
// first returned 0. Progress: the first half, then the second.
template <class Pixel>
PF_Err RunPasses(plugin_api::SuiteCache& suites, PF_InData* inData, PF_EffectWorld* input,
                 MapDisplaceInfo* info, PF_EffectWorld* output, int32_t lines) {
  const auto& suite = suites.Iterate<Pixel>();
  PF_Err err =
      suite.iterate(inData, 0, 2 * lines, input, nullptr, info, Passes<Pixel>::kVectors, output);
  if (err == PF_Err_NONE) {
    err = suite.iterate(inData, lines, 2 * lines, input, nullptr, info, Passes<Pixel>::kDisplace,
                        output);
  }
  return err;
}

// The elements of the frame's field when it covers the output world, else null.
double* FieldCovering(PF_Handle frameData, const PF_LayerDef* output) noexcept {
  VectorFieldHeader* header = FieldHeader(frameData);
  if (header == nullptr || output->width < 0 || output->height < 0) return nullptr;
  const uint64_t needed =
      static_cast<uint64_t>(output->width) * static_cast<uint64_t>(output->height);
  if (header->count < needed) return nullptr;
  return FieldElements(header);
}

// The input as it is, with the high-quality copy (Orrelin's copy is the
// plain one).
PF_Err CopyInput(plugin_api::SuiteCache& suites, PF_InData* inData, PF_EffectWorld* input,
                 PF_LayerDef* output) {
  return suites.WorldTransform().copy_hq(inData->effect_ref, input, output, nullptr, nullptr);
}

// The record's parameter values and sizes, and what follows from them for
// every pixel of the render.
void FillRecord(MapDisplaceInfo* info, PF_InData* inData, PF_ParamDef* params[],
                const PF_LayerDef* output, const PF_ParamDef& mapParam) noexcept {
  info->amount = params[kParamAmount]->u.floatSlider.value;
  info->inData = inData;
  info->antialias = static_cast<uint8_t>(params[kParamAntialiasing]->u.checkbox.value);
  info->smoothing = static_cast<uint16_t>(params[kParamSmoothing]->u.popup.value);
  info->mapBehaviour = static_cast<uint16_t>(params[kParamMapBehaviour]->u.popup.value);
  info->layerWidth = output->width;
  info->layerHeight = output->height;
  info->mapWidth = mapParam.u.layer.width;
  info->mapHeight = mapParam.u.layer.height;
  // The Offset point's distance from its default (percent of the layer), in
  // hundreds of pixels.
  const PF_PointDef& offset = params[kParamOffset]->u.point;
  info->offsetX = (plugin_api::DoubleFromFixed(offset.x_value) +
                   (static_cast<double>(offset.x_dephault) * info->layerWidth) / -6553600.0) /
                  100.0;
  info->offsetY = (plugin_api::DoubleFromFixed(offset.y_value) +
                   (static_cast<double>(offset.y_dephault) * info->layerHeight) / -6553600.0) /
                  100.0;
  PrepareVectorPass(info);
}

}  // namespace

PF_Err Render(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[], PF_LayerDef* output) {
  plugin_api::SuiteCache suites(inData->pica_basicP);

  // The record, and the frame data it needs.
  MapDisplaceInfo info{};
  info.angle = plugin_api::DoubleFromFixed(params[kParamAngle]->u.angle.value) * kDegreesToRadians;
  info.vectors = FieldCovering(outData->frame_data, output);
  if (info.vectors == nullptr) return kErrNoVectorField;

  // Declared after the suites: the map is checked in before they are released.
  plugin_api::ParamCheckout map(inData);
  PF_Err err = map.Checkout(kParamMapLayer);
  const PF_ParamDef& mapParam = map.def();
  info.mapParam = &map.def();
  PF_EffectWorld* const input = &params[kParamInput]->u.layer;
  info.sampPB.src = input;

  // Nothing to displace: no amount, or no map pixels.
  if (params[kParamAmount]->u.floatSlider.value == 0.0 || mapParam.u.layer.data == nullptr) {
    if (err == PF_Err_NONE) err = CopyInput(suites, inData, input, output);
    return err;
  }

  FillRecord(&info, inData, params, output, mapParam);

  if (err == PF_Err_NONE) {
    // The one place where the depth is chosen.
    const int32_t lines = output->extent_hint.bottom - output->extent_hint.top;
    if (output->world_flags & PF_WorldFlag_FLOAT) {
      err = RunPasses<PF_PixelFloat>(suites, inData, input, &info, output, lines);
    } else if (output->world_flags & PF_WorldFlag_DEEP) {
      err = RunPasses<PF_Pixel16>(suites, inData, input, &info, output, lines);
    } else {
      err = RunPasses<PF_Pixel>(suites, inData, input, &info, output, lines);
    }
  }
  return err;
}

}  // namespace tessavane
