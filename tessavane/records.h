// The frame data (the vector field, laid out in its host handle) and the
// per-render record that both passes read.
#pragma once

#include <cstdint>

#include "plugin_api/pf_api.h"

namespace tessavane {

// Filled once per render, before the passes; the passes only read it, from
// several threads at once.
struct MapDisplaceInfo {
  PF_SampPB sampPB;  // all zero but src, the input layer's world
  double amount;
  double angle;  // radians
  uint8_t antialias;
  uint16_t smoothing;     // popup index of "Smooth Map Layer"
  uint16_t mapBehaviour;  // MapBehaviour (params.h)
  double layerWidth, layerHeight;
  double mapWidth, mapHeight;
  double offsetX, offsetY;  // Offset point's distance from its default, / 100
  PF_ParamDef* mapParam;    // the checked-out "Map Layer"
  PF_InData* inData;
  double* vectors;  // element (x, y) at 2 * (y * W + x): dx, then dy

  // The same for every pixel of a render, so worked out once by the render
  // command (with the vector pass's own expressions) instead of per pixel.
  PF_Fixed stencilStepX, stencilStepY;  // the map step, downsampled
  double downsampleX, downsampleY;      // the render's rationals as doubles
  double pixelAspect;
};

// The frame-data block: this header, then `count` elements of two doubles.
// The count travels with the elements so that a render can refuse an output
// world that the field does not cover.
struct VectorFieldHeader {
  uint64_t count;
  uint64_t reserved;  // keeps the elements 16-byte aligned
};

constexpr uint64_t kVectorBytes = 2 * sizeof(double);

// Bytes of a field of `count` elements; 0 when that does not fit 64 bits.
inline uint64_t VectorFieldBytes(uint64_t count) noexcept {
  constexpr uint64_t kMaxCount = (UINT64_MAX - sizeof(VectorFieldHeader)) / kVectorBytes;
  if (count > kMaxCount) return 0;
  return sizeof(VectorFieldHeader) + count * kVectorBytes;
}

inline VectorFieldHeader* FieldHeader(PF_Handle handle) noexcept {
  return handle != nullptr ? static_cast<VectorFieldHeader*>(*handle) : nullptr;
}

inline double* FieldElements(VectorFieldHeader* header) noexcept {
  return reinterpret_cast<double*>(header + 1);
}

}  // namespace tessavane
