// Parameter records: what add_param registers and what the host hands in.
#pragma once

#include "pf_pixels.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each parameter is one record whose `param_type` says which member of the union `u` is
// meaningful. The same record type travels both ways: a plug-in describes a parameter with it
// through add_param, and the host returns the value at a given time in it through checkout_param.
typedef int32_t PF_ParamType;
enum {
  PF_Param_LAYER = 0,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_PATH = 12,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
};

enum {
  PF_ParamFlag_START_COLLAPSED = 32,
};

// Leaves one byte of the 32-byte `name` for the NUL; a name filling all 32 is unterminated and
// add_param answers 516.
enum { PF_MAX_PARAM_NAME_LEN = 31 };

typedef uint32_t PF_PathID;  // 1-based mask index on the layer; 0 = none

typedef struct PF_FloatSliderDef {
  double value;
  float valid_min, valid_max;
  float slider_min, slider_max;
  float dephault;
  int16_t precision;
  int16_t display_flags;
  float curve_tolerance;
} PF_FloatSliderDef;

typedef struct PF_AngleDef {
  // 16.16 fixed point, so 90 degrees is 90 * 65536 = 5898240.
  PF_Fixed value;     // degrees
  PF_Fixed dephault;  // degrees
} PF_AngleDef;

typedef struct PF_CheckBoxDef {
  int32_t value;  // 0 or 1
  int32_t dephault;
  const char* label;
} PF_CheckBoxDef;

typedef struct PF_PopupDef {
  // Subtract 1 before indexing: with names "A|B|C", 2 selects B.
  int32_t value;  // 1-based
  int16_t num_choices;
  int16_t dephault;
  const char* names;  // choices separated by '|'
} PF_PopupDef;

typedef struct PF_PointDef {
  PF_Fixed x_value, y_value;        // pixels
  // Also 16.16, but in another unit than the value: 50 percent is 3276800, which on a layer 200
  // pixels wide means an x_value of 100 * 65536 = 6553600.
  PF_Fixed x_dephault, y_dephault;  // percent of the layer
  PF_Boolean restrict_bounds;
} PF_PointDef;

typedef struct PF_PathDef {
  PF_PathID path_id;
  int32_t dephault;
} PF_PathDef;

typedef union PF_ParamDefUnion {
  int32_t id;
  int32_t change_flag;
} PF_ParamDefUnion;

// The members share storage, so reading one that does not match `param_type` misreads another
// type's bytes.
typedef union PF_ParamDefValue {
  PF_LayerDef layer;
  PF_FloatSliderDef floatSlider;
  PF_AngleDef angle;
  PF_CheckBoxDef checkbox;
  PF_PopupDef popup;
  PF_PointDef point;
  PF_PathDef path;
} PF_ParamDefValue;

typedef struct PF_ParamDef {
  PF_ParamDefUnion uu;
  PF_ParamType param_type;
  char name[PF_MAX_PARAM_NAME_LEN + 1];
  int32_t flags;
  PF_ParamDefValue u;
} PF_ParamDef;

typedef PF_ParamDef** PF_ParamList;

#ifdef __cplusplus
}
#endif
