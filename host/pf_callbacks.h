// Callbacks the host hands in with every command: utilities (sampling,
// handles, C library text and maths) and interaction (parameters).
#pragma once

#include "pf_params.h"
#include "pf_sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

// The C library's functions, as the host offers them. [any-thread]
typedef struct PF_ANSICallbacks {
  char* (*strcpy)(char* dst, const char* src);
  int (*sprintf)(char* dst, const char* format, ...);
  double (*cos)(double radians);
  double (*sin)(double radians);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  // Bilinear sample of block->src at (x, y) in 16.16 pixel coordinates,
  // pixel (i, j) lying exactly at (i * 65536, j * 65536). Returns 0 on
  // success. [any-thread]
  PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                            const PF_SampPB* block, PF_Pixel* dst);
  PF_Err (*subpixel_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                              const PF_SampPB* block, PF_Pixel16* dst);
  // A handle to `size` bytes, or null when the host cannot allocate it.
  // [command-thread]
  PF_Handle (*host_new_handle)(uint64_t size);
  void (*host_dispose_handle)(PF_Handle handle);  // [command-thread]
  PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

typedef struct PF_InteractCallbacks {
  // Fills `param` with parameter `index` at the given time; layer parameters
  // give their world in param->u.layer. Every checkout is checked in.
  // [command-thread]
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index,
                           int32_t what_time, int32_t time_step,
                           uint32_t time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  // Appends `def` to the parameter list; `index` must be -1.
  // [command-thread, parameter setup only]
  PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index,
                      const PF_ParamDef* def);
} PF_InteractCallbacks;

#ifdef __cplusplus
}
#endif
