// "PF Path Query Suite" and "PF Path Data Suite": the layer's mask paths.
//
// A path is a list of vertices with in- and out-tangents; segment i is the
// cubic Bezier from vertex i to vertex i+1 (a closed path adds the segment
// back to vertex 0). Lengths and coordinates are doubles in layer pixels, at
// the render's resolution. Unknown path ids and segment indexes, and path or
// preparation handles that are not held (checked in, cleaned up, foreign),
// answer PF_Err_INVALID_INDEX; a null out pointer answers 516.
#pragma once

#include "../pf_data_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1
#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1

typedef struct PF_PathOutline* PF_PathOutlinePtr;  // opaque, host-owned
typedef struct PF_PathSegPrep* PF_PathSegPrepPtr;  // opaque, host-owned

// [command-thread]
typedef struct PF_PathQuerySuite1 {
  // The number of masks on the layer. returns: 0.
  PF_Err (*PF_NumPaths)(PF_ProgPtr effect_ref, int32_t* num_paths);
  // The path in its shape at the given time.
  //   pre: 1 <= path_id <= the number of masks; time_scale > 0.
  //   post: *path is a handle valid until PF_CheckinPath, which the caller
  //     owes for every successful checkout; a handle is never handed out
  //     twice.
  //   returns: 0; 513 for an unknown id (*path null); 516 for time_scale 0;
  //     4.
  PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, PF_PathID path_id, int32_t what_time,
                            int32_t time_step, uint32_t time_scale, PF_PathOutlinePtr* path);
  // Hands the path back; it is taken back even when the call fails. Its
  // preparations stay usable until they are cleaned up.
  //   returns: 0; 513 when `path` is not held under `path_id`.
  PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, PF_PathID path_id, PF_Boolean changed,
                           PF_PathOutlinePtr path);
} PF_PathQuerySuite1;

// [command-thread] Each function takes a held path; every preparation is
// cleaned up after use.
typedef struct PF_PathDataSuite1 {
  // returns: 0, *open 1 for an open path and 0 for a closed one.
  PF_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_Boolean* open);
  // returns: 0, *num_segments the count (n - 1 open, n closed, for n
  // vertices).
  PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                               int32_t* num_segments);
  // Measures segment seg_index for the two calls below (`frequency` is not
  // read).
  //   pre: 0 <= seg_index < the segment count.
  //   post: *prep is a handle for that path and segment, valid until
  //     PF_PathCleanupSegLength; a handle is never handed out twice.
  //   returns: 0; 513 for a segment out of range (*prep null); 4.
  PF_Err (*PF_PathPrepareSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                    int32_t seg_index, int32_t frequency, PF_PathSegPrepPtr* prep);
  // The segment's arc length. returns: 0; 513 when *prep is not a held
  // preparation of this path and segment.
  PF_Err (*PF_PathGetSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, int32_t seg_index,
                                PF_PathSegPrepPtr* prep, double* length);
  // The point at arc length clamp(length, 0, segment length): exactly the
  // segment's start at or before 0, exactly its end at or past its length.
  //   returns: 0; 513 as above; 516 for a NaN length.
  PF_Err (*PF_PathEvalSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                 PF_PathSegPrepPtr* prep, int32_t seg_index, double length,
                                 double* x, double* y);
  // Frees the preparation, also when the call fails, and nulls *prep.
  //   returns: 0; 513 when *prep is not a held preparation of this path and
  //   segment.
  PF_Err (*PF_PathCleanupSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                    int32_t seg_index, PF_PathSegPrepPtr* prep);
} PF_PathDataSuite1;

#ifdef __cplusplus
}
#endif
