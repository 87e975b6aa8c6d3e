// Frame setup: measures the chosen mask path (its length, sample count and
// start point) into the frame's PathFrameInfo, from which the render sizes
// its tables and decides whether there is a path to follow. (Tessavane's
// frame setup only allocates its vector field.)
#include <cmath>

#include "commands.h"
#include "params.h"
#include "path_checkout.h"
#include "path_segments.h"
#include "plugin_api/support/fixed_point.h"
#include "plugin_api/support/handles.h"
#include "plugin_api/support/suite_cache.h"
#include "records.h"

namespace orrelin {
namespace {

// ceil(length / kSampleStep). A length that is not finite or not positive
// gives no samples rather than a count the render could not trust.
int64_t SampleCount(double length) noexcept {
  if (!std::isfinite(length) || !(length > 0.0)) return 0;
  return plugin_api::TruncToInt64(std::ceil(length / kSampleStep));
}

// The point at length 0 of segment 0. The record keeps the origin when any of
// the three calls fails; their codes do not matter to the frame.
void MeasureStart(const PathData& data, PathFrameInfo* info) noexcept {
  SegmentPreparation prep(data, 0);
  if (prep.status() != PF_Err_NONE) return;
  double x = 0.0;
  double y = 0.0;
  if (prep.Eval(0.0, &x, &y) == PF_Err_NONE) {
    info->startX = x;
    info->startY = y;
  }
}

}  // namespace

PF_Err FrameSetup(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[], PF_LayerDef*) {
  // The previous frame's record goes first, whatever this frame needs.
  plugin_api::DisposePreviousFrame(inData, outData);

  // Without a path there is no record: the field is left as the host handed
  // it (Tessavane's frame always has a field, so its setup clears it).
  const PF_PathID pathId = params[kParamPath]->u.path.path_id;
  if (pathId == 0) return PF_Err_NONE;

  PF_Handle handle = plugin_api::NewBlockHandle(inData, sizeof(PathFrameInfo));
  if (handle == nullptr) {
    outData->frame_data = nullptr;
    return PF_Err_OUT_OF_MEMORY;
  }
  outData->frame_data = handle;
  // Cleared, so that a measurement that ends early leaves no sample count or
  // start point the render could misread.
  auto* info = static_cast<PathFrameInfo*>(*handle);
  *info = PathFrameInfo{};

  // Declared before the path, so the path is checked in before the suites
  // are released, also when a missing suite is raised.
  plugin_api::SuiteCache suites(inData->pica_basicP);
  PathCheckout checkout(inData, suites.PathQuery(), pathId);
  const PF_ProgPtr ref = inData->effect_ref;

  PF_Err err = checkout.Checkout();
  int32_t count = 0;
  if (err == PF_Err_NONE) {
    err = suites.PathData().PF_PathNumSegments(ref, checkout.path(), &count);
    if (err != PF_Err_NONE) count = 0;
  }
  info->segmentCount = count;

  double sum = 0.0;
  if (err == PF_Err_NONE && count > 0) {
    const PathData data{suites.PathData(), ref, checkout.path()};
    err = MeasureSegments(data, count, nullptr, &sum);
    if (err == PF_Err_NONE) MeasureStart(data, info);
  }
  info->pathLength = sum;
  info->sampleCount = SampleCount(sum);

  // A path error ends the measurement, not the frame: its check-in code and
  // err are not the command's result, and the frame always answers 0 (unlike
  // every other command): the render reads a short measurement as a path of
  // that length and copies where it has none.
  checkout.Checkin();
  return PF_Err_NONE;
}

}  // namespace orrelin
