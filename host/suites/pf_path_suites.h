// "PF Path Query Suite" and "PF Path Data Suite": the layer's mask paths.
//
// A path is a list of vertices with in- and out-tangents; segment i is the
// cubic Bezier from vertex i to vertex i+1 (a closed path adds the segment
// back to vertex 0). Lengths and coordinates are doubles in layer pixels.
// Unknown path ids and segment indexes answer PF_Err_INVALID_INDEX.
#pragma once

#include "../pf_data_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1
#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1

typedef struct PF_PathOutline* PF_PathOutlinePtr;   // opaque, host-owned
typedef struct PF_PathSegPrep* PF_PathSegPrepPtr;   // opaque, host-owned

// [command-thread]
typedef struct PF_PathQuerySuite1 {
  PF_Err (*PF_NumPaths)(PF_ProgPtr effect_ref, int32_t* num_paths);
  // The path in its shape at the given time; checked in with PF_CheckinPath.
  PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, PF_PathID path_id,
                            int32_t what_time, int32_t time_step,
                            uint32_t time_scale, PF_PathOutlinePtr* path);
  PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, PF_PathID path_id,
                           PF_Boolean changed, PF_PathOutlinePtr path);
} PF_PathQuerySuite1;

// [command-thread] Every preparation is cleaned up after use.
typedef struct PF_PathDataSuite1 {
  PF_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                          PF_Boolean* open);
  PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                               int32_t* num_segments);
  PF_Err (*PF_PathPrepareSegLength)(PF_ProgPtr effect_ref,
                                    PF_PathOutlinePtr path, int32_t seg_index,
                                    int32_t frequency,
                                    PF_PathSegPrepPtr* prep);
  PF_Err (*PF_PathGetSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                int32_t seg_index, PF_PathSegPrepPtr* prep,
                                double* length);
  // The point at arc length clamp(length, 0, segment length).
  PF_Err (*PF_PathEvalSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                 PF_PathSegPrepPtr* prep, int32_t seg_index,
                                 double length, double* x, double* y);
  PF_Err (*PF_PathCleanupSegLength)(PF_ProgPtr effect_ref,
                                    PF_PathOutlinePtr path, int32_t seg_index,
                                    PF_PathSegPrepPtr* prep);
} PF_PathDataSuite1;

#ifdef __cplusplus
}
#endif
