// Pixels and worlds (layers).
#pragma once

#include "pf_basic_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// 8-bit pixel, channels 0..255, straight (not premultiplied) alpha.
typedef struct PF_Pixel {
  uint8_t alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

// 16-bit pixel, channels 0..32768, straight alpha.
typedef struct PF_Pixel16 {
  uint16_t alpha, red, green, blue;
} PF_Pixel16;

// Scene-linear float pixel, straight alpha: 1.0 is full, and channels may lie
// above 1 (highlights) or below 0; they are never clamped or quantised.
typedef struct PF_PixelFloat {
  float alpha, red, green, blue;
} PF_PixelFloat;

// A world's depth is given by these flags: neither set holds PF_Pixel, and
// at most one of them is set.
enum {
  PF_WorldFlag_DEEP = 1,   // bit 0: the world holds PF_Pixel16
  PF_WorldFlag_FLOAT = 2,  // bit 1: the world holds PF_PixelFloat
};

enum {
  PF_LayerDefault_MYSELF = -1,  // a layer parameter defaulting to the effect's own layer
  PF_LayerDefault_NONE = 0,
};

// A world: a rectangle of pixels owned by the host. `data` is null for a
// layer parameter set to none. Pixels are reached only through host services.
typedef struct PF_LayerDef {
  int32_t world_flags;
  void* data;
  int32_t rowbytes;  // bytes from one row to the next
  int32_t width;
  int32_t height;
  PF_LRect extent_hint;
  int32_t dephault;  // layer parameters: PF_LayerDefault_MYSELF or NONE
  void* host_ref;    // the host's own bookkeeping; plug-ins leave it alone
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

#ifdef __cplusplus
}
#endif
