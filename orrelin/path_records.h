// The records of one frame (PathFrameInfo, kept in the frame handle) and of
// one render (PathDisplaceInfo, the displacement pass's reference value).
#pragma once

#include <cstdint>

#include "plugin_api/pf_api.h"

namespace orrelin {

// Arc length between two neighbouring points of the sample table, in pixels.
constexpr double kSampleStep = 0.1;
// Frequency handed to every segment-length preparation.
constexpr int32_t kPathFrequency = 100;

// Popup values, as registered (1-based).
enum MapBehaviour : int32_t { kMapStretch = 1, kMapTile = 2, kMapCenter = 3 };
enum LayerTiling : int32_t { kTilingNone = 1, kTilingTile = 2, kTilingMirrored = 3 };
enum PathBehaviour : int32_t {
  kPathContinue = 1,
  kPathNormalized = 2,
  kPathLoop = 3,
  kPathPingPong = 4
};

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

// Filled by the render before the pass; the pass only reads it, from several
// threads at once.
struct PathDisplaceInfo {
  PF_InData* inData;
  PF_SampPB sampPB;     // all zero but src, the input layer's world
  double amount;        // percent of the path
  double mapTimeScale;  // percent of the path
  const PathFrameInfo* frameInfo;
  PF_ParamDef* mapParam;  // the checked-out "Map Layer"
  PF_Handle sampleTable;  // sampleCount PathSample entries
  int32_t layerTiling;
  int32_t pathBehaviour;
  double layerWidth;
  double layerHeight;
  double mapWidth;
  double mapHeight;
  int32_t mapBehaviour;
};

}  // namespace orrelin
