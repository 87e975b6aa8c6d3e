// Callbacks the host hands in with every command: utilities (sampling,
// handles, C library text and maths) and interaction (parameters).
#pragma once

#include "pf_params.h"
#include "pf_sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

// The C library's functions, as the host offers them; they never fail.
// strcpy and sprintf have no bound: the caller's buffer must hold the result.
// [any-thread]
typedef struct PF_ANSICallbacks {
  char* (*strcpy)(char* dst, const char* src);
  int (*sprintf)(char* dst, const char* format, ...);
  double (*cos)(double radians);
  double (*sin)(double radians);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  // Bilinear sample of block->src at (x, y) in 16.16 pixel coordinates,
  // pixel (i, j) lying exactly at (i * 65536, j * 65536).
  //   pre: block->src is a world of the sampler's depth (neither depth flag
  //     for subpixel_sample, PF_WorldFlag_DEEP for subpixel_sample16,
  //     PF_WorldFlag_FLOAT for subpixel_sample_float, below).
  //   post: *dst is the interpolated colour; taps outside the world count
  //     as transparent black, and a world without pixels gives transparent
  //     black.
  //   returns: 0; 516 when dst, block or block->src is null or of the other
  //     depth (*dst then transparent black, when there is one).
  // [any-thread]
  PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                            PF_Pixel* dst);
  PF_Err (*subpixel_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                              PF_Pixel16* dst);
  // A handle to `size` bytes, aligned for any type and not cleared; null
  // when the host cannot allocate it. [command-thread]
  PF_Handle (*host_new_handle)(uint64_t size);
  // Frees a handle from host_new_handle; a null, foreign or already disposed
  // handle is ignored. [command-thread]
  void (*host_dispose_handle)(PF_Handle handle);
  PF_ANSICallbacks ansi;
  // subpixel_sample on float worlds: the same taps and weights, each weight
  // fx / 65536 and fy / 65536 and the sum formed in float arithmetic, without
  // rounding or clamping; a whole-pixel position gives that pixel exactly.
  // Last in the block, so that the fields before it keep their places.
  // [any-thread]
  PF_Err (*subpixel_sample_float)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                  const PF_SampPB* block, PF_PixelFloat* dst);
} PF_UtilCallbacks;

typedef struct PF_InteractCallbacks {
  // Fills `param` with parameter `index` at the given time.
  //   pre: 0 <= index < num_params.
  //   post: *param holds the value; a layer parameter gives its world at the
  //     render's resolution and depth in param->u.layer, with null data when
  //     the layer is none. The record is valid until its check-in, which the
  //     caller owes for every successful checkout.
  //   returns: 0; 513 for an index out of range and 4 when memory runs out
  //     (*param then cleared); 516 for a null param.
  // [command-thread]
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t what_time,
                           int32_t time_step, uint32_t time_scale, PF_ParamDef* param);
  // Hands a checked-out record back; the record is taken back even when the
  // call fails. returns: 0; 516 when `param` is not checked out.
  // [command-thread]
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  // Appends a copy of `def` (its strings copied too) to the parameter list.
  //   pre: during PF_Cmd_PARAMS_SETUP only; `index` is -1; the name is
  //     NUL-terminated within its 32 bytes.
  //   returns: 0; 513 for an index other than -1; 516 outside parameter
  //     setup, for a null def, an unknown type or an unterminated name; 4.
  // [command-thread]
  PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index, const PF_ParamDef* def);
} PF_InteractCallbacks;

#ifdef __cplusplus
}
#endif
