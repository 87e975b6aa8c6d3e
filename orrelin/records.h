// The frame data (PathFrameInfo, kept in the frame handle, and the sample
// table it sizes) and the per-render record that the pass reads.
#pragma once

#include <cstdint>

#include "plugin_api/pf_api.h"

namespace orrelin {

// Arc length between two neighbouring points of the sample table, in pixels.
constexpr double kSampleStep = 0.1;
// Frequency handed to every segment-length preparation.
constexpr int32_t kPathFrequency = 100;

// The measured path of one frame: made by frame setup, read by the render.
struct PathFrameInfo {
  double pathLength;     // sum of the segment lengths, layer pixels
  int32_t segmentCount;  // as the host reports it
  int64_t sampleCount;   // ceil(pathLength / kSampleStep); 0: nothing to displace
  double startX;         // the path's point at length 0 of segment 0
  double startY;
};

// One sample table entry: the path's point at arc length k * kSampleStep.
struct PathSample {
  double x;
  double y;
};

// Filled once per render, before the pass; the pass only reads it, from
// several threads at once.
struct PathDisplaceInfo {
  PF_InData* inData;
  PF_SampPB sampPB;     // all zero but src, the input layer's world
  double amount;        // percent of the path
  double mapTimeScale;  // percent of the path
  const PathFrameInfo* frameInfo;
  PF_ParamDef* mapParam;  // the checked-out "Map Layer"
  PF_Handle sampleTable;  // sampleCount PathSample entries
  int32_t layerTiling;    // LayerTiling (params.h)
  int32_t pathBehaviour;  // PathBehaviour (params.h)
  double layerWidth;
  double layerHeight;
  double mapWidth;
  double mapHeight;
  int32_t mapBehaviour;  // MapBehaviour (params.h)
};

}  // namespace orrelin
