// The effect's parameters by position: the index in the parameter list that
// parameter setup registers, frame setup and the render read and the host
// hands in. Each parameter's id is its index.
#pragma once

#include <cstdint>

namespace orrelin {

enum ParamIndex : int32_t {
  kParamInput = 0,  // the effect's own layer, not registered
  kParamPath = 1,
  kParamMapLayer = 2,
  kParamMapBehaviour = 3,
  kParamAmount = 4,
  kParamMapTimeScale = 5,
  kParamLayerTiling = 6,
  kParamPathBehaviour = 7,
  kParamCount = 8,
};

// Popup values, as registered (1-based).
enum MapBehaviour : int32_t { kMapStretch = 1, kMapTile = 2, kMapCenter = 3 };
enum LayerTiling : int32_t { kTilingNone = 1, kTilingTile = 2, kTilingMirrored = 3 };
enum PathBehaviour : int32_t {
  kPathContinue = 1,
  kPathNormalized = 2,
  kPathLoop = 3,
  kPathPingPong = 4
};

}  // namespace orrelin
