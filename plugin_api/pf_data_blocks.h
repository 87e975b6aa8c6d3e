// The data blocks of every command and the entry point's signature.
#pragma once

#include "pf_callbacks.h"
#include "sp_basic_suite.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PF_MAX_EFFECT_MSG_LEN = 255 };

typedef struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  int32_t quality;       // PF_Quality_HI (1) or PF_Quality_LO (0)
  int32_t current_time;  // in units of 1/time_scale seconds
  int32_t time_step;
  uint32_t time_scale;
  int32_t num_params;
  int32_t width, height;  // the output world's size
  PF_LRect extent_hint;
  PF_RationalScale downsample_x, downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  SPBasicSuite* pica_basicP;
} PF_InData;

typedef struct PF_OutData {
  uint32_t my_version;  // PF_VERSION(...)
  int32_t out_flags;
  int32_t num_params;
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];  // the About text
} PF_OutData;

// The entry point every plug-in exports. The host sends one command at a
// time per effect instance, on its command thread; `extra` is never read.
// Commands that do not read `params` or `output` may get null for them.
//
// PF_Cmd_ABOUT: at any time.
//   post: out_data->return_msg holds the About text, NUL-terminated.
//   returns: 0; 516 when a suite the text needs cannot be acquired.
// PF_Cmd_GLOBAL_SETUP: first, once (About may come before it).
//   post: my_version and out_flags set (PF_OutFlag_DEEP_COLOR_AWARE for
//     16-bit worlds, PF_OutFlag_FLOAT_COLOR_AWARE for float worlds; a
//     float input reaches a plug-in without the latter as 16 bits, clamped
//     to 0..1); out_data->global_data a new handle. A handle handed in
//     through in_data->global_data is freed first.
//   returns: 0; 4 when the handle cannot be had (global_data then null).
// PF_Cmd_PARAMS_SETUP: once, after global setup.
//   post: parameters 1 .. n appended in their fixed order with add_param;
//     out_data->num_params = n + 1 (the input layer is parameter 0).
//   returns: 0; add_param's first non-zero code (later ones not added).
// PF_Cmd_FRAME_SETUP: per frame, before its render.
//   pre: params hold the values at current_time; width and height are the
//     output world's size; frame_data is the last frame's handle or null;
//     every layer has the render's depth.
//   post: the handle handed in is freed; out_data->frame_data holds this
//     frame's record, or null when the frame needs none.
//   returns: 0; 4 when the record cannot be had (frame_data then null).
// PF_Cmd_RENDER: after a frame setup that returned 0.
//   pre: out_data->frame_data is that setup's handle; `output` has the size
//     of in_data's width and height and the input layer's depth.
//   post: `output` holds the frame (or is left as it was, on failure); every
//     parameter and path checked out is checked in, every suite acquired is
//     released and every handle made for the render is freed, also when the
//     render fails.
//   returns: 0; 4; 516 (a missing suite, or frame data that does not fit the
//     output); otherwise the first failing service's code (517: cancelled).
// PF_Cmd_FRAME_SETDOWN: after each frame's render (also a failed one).
//   post: the frame handle handed in is freed and out_data->frame_data null.
//   returns: 0.
// PF_Cmd_GLOBAL_SETDOWN: last, once global setup returned 0.
//   post: the global handle handed in is freed and out_data->global_data null.
//   returns: 0.
// Any other command number returns 0 and touches nothing.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

#ifdef __cplusplus
}
#endif
