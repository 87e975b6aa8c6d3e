// The sampling block handed to the host's subpixel samplers.
#pragma once

#include "pf_pixels.h"

#ifdef __cplusplus
extern "C" {
#endif

// Callers clear the block and set only `src`; the host ignores the rest.
typedef struct PF_SampPB {
  PF_Fixed x_radius, y_radius;  // filter radii
  PF_Fixed area;
  PF_EffectWorld* src;  // the world to sample
  int32_t edge_behaviour;
  int32_t comp_mode;  // compositing mode
  const PF_EffectWorld* mask;
  const uint16_t* tables[4];
} PF_SampPB;

#ifdef __cplusplus
}
#endif
