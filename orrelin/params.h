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

}  // namespace orrelin
