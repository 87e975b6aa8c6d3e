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
  int32_t quality;  // PF_Quality_HI (1) or PF_Quality_LO (0)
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

typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data,
                                    PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);

#ifdef __cplusplus
}
#endif
