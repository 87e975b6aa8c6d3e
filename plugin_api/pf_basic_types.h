// Scalar types, error codes, command numbers and flags of the effect interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PF_Err;
typedef int32_t PF_Fixed;  // signed 16.16 fixed point
typedef uint8_t PF_Boolean;

// A handle is a pointer to the block's pointer; plug-ins use it through one
// dereference and never lock it.
typedef void** PF_Handle;

// Opaque reference to the effect instance, handed back to every host service.
typedef struct PF_ProgressInfo* PF_ProgPtr;

typedef struct PF_LRect {
  int32_t left, top, right, bottom;
} PF_LRect;

// A rational with a signed numerator and an unsigned denominator.
typedef struct PF_RationalScale {
  int32_t num;
  uint32_t den;
} PF_RationalScale;

enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INVALID_INDEX = 513,       // an unknown parameter, path or segment
  PF_Err_BAD_CALLBACK_PARAM = 516,  // also: a host suite that cannot be had
  PF_Interrupt_CANCEL = 517,        // the user cancelled the render
};

// The commands of PF_EntryPointFunc; each one's contract is stated there
// (pf_data_blocks.h).
typedef int32_t PF_Cmd;
enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
};

enum {
  PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000,   // bit 25: renders 16-bit worlds
  PF_OutFlag_FLOAT_COLOR_AWARE = 0x4000000,  // bit 26: renders float worlds
};

enum {
  PF_Quality_LO = 0,
  PF_Quality_HI = 1,
};

// Packs a version the way the host reads `my_version`.
#define PF_VERSION(vers, subvers, bugvers, stage, build) \
  ((uint32_t)(((vers) << 19) | ((subvers) << 15) | ((bugvers) << 11) | ((stage) << 9) | (build)))

#ifdef __cplusplus
}
#endif
