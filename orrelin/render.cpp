// The render command: the per-render record, the map and path checkouts, the
// segment-length and sample tables, and one displacement pass over the output
// world (or a copy of the input when there is nothing to displace).
#include <cstdint>
#include <limits>
#include <optional>

#include "commands.h"
#include "params.h"
#include "path_checkout.h"
#include "path_displace.h"
#include "path_segments.h"
#include "plugin_api/support/handles.h"
#include "plugin_api/support/param_checkout.h"
#include "plugin_api/support/suite_cache.h"
#include "records.h"

namespace orrelin {
namespace {

// What the render holds from the host besides its suites. Release() returns
// everything in a fixed order (segment-length table, sample table, path, map
// layer) and gives the path check-in's code; the destructor does the same
// when a raised error leaves the command.
class RenderHoldings {
 public:
  explicit RenderHoldings(PF_InData* inData) noexcept : map(inData), inData_(inData) {}
  ~RenderHoldings() { Release(); }
  RenderHoldings(const RenderHoldings&) = delete;
  RenderHoldings& operator=(const RenderHoldings&) = delete;

  PathCheckout& StartPath(const PF_PathQuerySuite1& query, PF_PathID pathId) noexcept {
    path_.emplace(inData_, query, pathId);
    return *path_;
  }

  // A table of `bytes`, kept for release; null when it cannot be had.
  PF_Handle NewTable(PF_Handle* slot, uint64_t bytes) noexcept {
    *slot = plugin_api::NewBlockHandle(inData_, bytes);
    return *slot;
  }

  // The "Map Layer" at the frame's own time; checked in even if its
  // checkout fails.
  plugin_api::ParamCheckout map;
  PF_Handle segmentLengths = nullptr;
  PF_Handle sampleTable = nullptr;

  PF_Err Release() noexcept {
    plugin_api::DisposeHandle(inData_, segmentLengths);
    segmentLengths = nullptr;
    plugin_api::DisposeHandle(inData_, sampleTable);
    sampleTable = nullptr;
    PF_Err err = PF_Err_NONE;
    if (path_.has_value()) {
      err = path_->Checkin();
      path_.reset();
    }
    map.Checkin();
    return err;
  }

 private:
  PF_InData* inData_;
  std::optional<PathCheckout> path_;
};

// Fills the sample table with points kSampleStep apart in arc length. The
// walk moves on by at most one segment per sample, and never past the last;
// the last sample is the end point of the segment reached, except with
// "Continue path", which keeps it on the step grid.
PF_Err WalkPath(const PathData& data, const double* lengths, int32_t segmentCount,
                PathSample* samples, int64_t sampleCount, int32_t pathBehaviour) noexcept {
  PF_Err err = PF_Err_NONE;
  double p = 0.0;  // arc length into segment s
  int32_t s = 0;
  for (int64_t k = 0; k < sampleCount; ++k) {
    double x = 0.0;
    double y = 0.0;
    {
      SegmentPreparation prep(data, s);
      err = prep.status();
      if (err != PF_Err_NONE) break;
      // Past the segment's end: the host answers with the end point.
      if (k == sampleCount - 1 && pathBehaviour != kPathContinue) p = lengths[s] + 1.0;
      err = prep.Eval(p, &x, &y);
      const PF_Err cleanup = prep.Cleanup();
      if (err == PF_Err_NONE) err = cleanup;
      if (err != PF_Err_NONE) break;
    }
    p += kSampleStep;
    if (p > lengths[s] && s < segmentCount - 1) {
      p -= lengths[s];
      ++s;
    }
    samples[k] = PathSample{x, y};
  }
  return err;
}

template <class Pixel>
struct Passes;
template <>
struct Passes<PF_Pixel> {
  static constexpr PF_IteratePixel8Func kDisplace = PathDisplace;
};
template <>
struct Passes<PF_Pixel16> {
  static constexpr PF_IteratePixel16Func kDisplace = PathDisplace16;
};
template <>
struct Passes<PF_PixelFloat> {
  static constexpr PF_IteratePixelFloatFunc kDisplace = PathDisplaceFloat;
};

// One pass, its progress the output's height. The output world is source
// and destination: the pass samples the input layer itself and does not read
// the pixel it is handed.
template <class Pixel>
PF_Err RunPasses(plugin_api::SuiteCache& suites, PF_InData* inData, PathDisplaceInfo* info,
                 PF_EffectWorld* output) {
  return suites.Iterate<Pixel>().iterate(inData, 0, output->height, output, nullptr, info,
                                         Passes<Pixel>::kDisplace, output);
}

// The input as it is, with the plain copy (Tessavane's copy is the
// high-quality one).
PF_Err CopyInput(plugin_api::SuiteCache& suites, PF_InData* inData, PF_EffectWorld* input,
                 PF_LayerDef* output) {
  return suites.WorldTransform().copy(inData->effect_ref, input, output, nullptr, nullptr);
}

// The record's parameter values and sizes.
void FillRecord(PathDisplaceInfo* info, PF_InData* inData, PF_ParamDef* params[],
                const PF_LayerDef* output, const PF_ParamDef& mapParam) noexcept {
  info->inData = inData;
  info->sampPB.src = &params[kParamInput]->u.layer;
  info->amount = params[kParamAmount]->u.floatSlider.value;
  info->mapTimeScale = params[kParamMapTimeScale]->u.floatSlider.value;
  info->layerTiling = params[kParamLayerTiling]->u.popup.value;
  info->pathBehaviour = params[kParamPathBehaviour]->u.popup.value;
  info->mapBehaviour = params[kParamMapBehaviour]->u.popup.value;
  info->mapWidth = mapParam.u.layer.width;
  info->mapHeight = mapParam.u.layer.height;
  info->layerWidth = output->width;
  info->layerHeight = output->height;
}

// The path checked out, its two tables made, its segments measured and the
// sample table walked: what the pass reads of the path. Everything made is
// left in `holdings`.
PF_Err SamplePath(plugin_api::SuiteCache& suites, PF_InData* inData, PF_PathID pathId,
                  const PathFrameInfo& frame, RenderHoldings* holdings, PathDisplaceInfo* info) {
  PathCheckout& path = holdings->StartPath(suites.PathQuery(), pathId);
  PF_Err err = path.Checkout();

  if (err == PF_Err_NONE) {
    const uint64_t segmentBytes = static_cast<uint64_t>(frame.segmentCount) * sizeof(double);
    const uint64_t sampleCount = static_cast<uint64_t>(frame.sampleCount);
    // A table whose size does not fit 64 bits cannot be had either.
    if (sampleCount > std::numeric_limits<uint64_t>::max() / sizeof(PathSample) ||
        holdings->NewTable(&holdings->segmentLengths, segmentBytes) == nullptr ||
        holdings->NewTable(&holdings->sampleTable, sampleCount * sizeof(PathSample)) == nullptr) {
      err = PF_Err_OUT_OF_MEMORY;
    }
    info->sampleTable = holdings->sampleTable;
  }

  if (err == PF_Err_NONE) {
    const PathData data{suites.PathData(), inData->effect_ref, path.path()};
    auto* lengths = plugin_api::HandleData<double>(holdings->segmentLengths);
    double sum = 0.0;
    err = MeasureSegments(data, frame.segmentCount, lengths, &sum);
    if (err == PF_Err_NONE) {
      err = WalkPath(data, lengths, frame.segmentCount,
                     plugin_api::HandleData<PathSample>(holdings->sampleTable), frame.sampleCount,
                     info->pathBehaviour);
    }
  }
  return err;
}

}  // namespace

PF_Err Render(PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[], PF_LayerDef* output) {
  plugin_api::SuiteCache suites(inData->pica_basicP);
  PF_EffectWorld* const input = &params[kParamInput]->u.layer;

  // Without a path frame setup made no record, and there is nothing to
  // displace: the copy comes before any checkout.
  const PF_PathID pathId = params[kParamPath]->u.path.path_id;
  if (pathId == 0) return CopyInput(suites, inData, input, output);

  // The record, and the frame data it needs.
  PathDisplaceInfo info{};
  info.frameInfo = plugin_api::HandleData<const PathFrameInfo>(outData->frame_data);
  const PathFrameInfo* const frame = info.frameInfo;

  // Declared after the suites: everything is returned before they are released.
  RenderHoldings holdings(inData);
  PF_Err err = holdings.map.Checkout(kParamMapLayer);
  const PF_ParamDef& mapParam = holdings.map.def();
  info.mapParam = &holdings.map.def();

  if (err == PF_Err_NONE) {
    // Nothing to displace: no map pixels, or a path of no length. A frame
    // without a record (its setup ran out of memory) counts as the latter.
    if (mapParam.u.layer.data == nullptr || frame == nullptr || frame->sampleCount <= 0 ||
        frame->segmentCount <= 0) {
      err = CopyInput(suites, inData, input, output);
    } else {
      FillRecord(&info, inData, params, output, mapParam);
      err = SamplePath(suites, inData, pathId, *frame, &holdings, &info);
      if (err == PF_Err_NONE) {
        // The one place where the depth is chosen.
        if (output->world_flags & PF_WorldFlag_FLOAT) {
          err = RunPasses<PF_PixelFloat>(suites, inData, &info, output);
        } else if (output->world_flags & PF_WorldFlag_DEEP) {
          err = RunPasses<PF_Pixel16>(suites, inData, &info, output);
        } else {
          err = RunPasses<PF_Pixel>(suites, inData, &info, output);
        }
      }
    }
  }

  const PF_Err checkin = holdings.Release();
  return err != PF_Err_NONE ? err : checkin;
}

}  // namespace orrelin
