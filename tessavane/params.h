// The effect's parameters by position: the index in the parameter list that
// parameter setup registers, the render reads and the host hands in. Each
// parameter's id is its index.
#pragma once

#include <cstdint>

namespace tessavane {

enum ParamIndex : int32_t {
  kParamInput = 0,  // the effect's own layer, not registered
  kParamAmount = 1,
  kParamMapLayer = 2,
  kParamAngle = 3,
  kParamOffset = 4,
  kParamMapBehaviour = 5,
  kParamEnhancingStart = 6,
  kParamAntialiasing = 7,
  kParamSmoothing = 8,
  kParamEnhancingEnd = 9,
  kParamCount = 10,
};

// "Map Behaviour" popup values, as registered (1-based).
enum MapBehaviour : int32_t { kMapStretch = 1, kMapTile = 2, kMapCenter = 3 };

}  // namespace tessavane
