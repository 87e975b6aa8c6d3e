// "PF World Transform Suite": whole-world operations.
#pragma once

#include "../pf_data_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFWorldTransformSuite "PF World Transform Suite"
#define kPFWorldTransformSuiteVersion1 1

typedef PF_Err (*PF_WorldOperation)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                                    const PF_LRect* src_r, const PF_LRect* dst_r);

// copy and copy_hq: the source into the destination.
//   pre: both rectangles null; dst has pixels; src has dst's depth or no
//     pixels.
//   post: worlds of the same size give an exact copy, others the top-left
//     anchored overlap with the rest transparent; a source without pixels
//     gives a transparent destination. Float channels are copied as they
//     are, beyond 0..1 too.
//   returns: 0; 516 for a null world, a rectangle, a destination without
//     pixels or worlds of two depths.
// The first three operations are reserved and answer PF_Err_INVALID_INDEX.
// [command-thread]
typedef struct PF_WorldTransformSuite1 {
  PF_WorldOperation reserved1;
  PF_WorldOperation reserved2;
  PF_WorldOperation reserved3;
  PF_WorldOperation copy;
  PF_WorldOperation copy_hq;
} PF_WorldTransformSuite1;

#ifdef __cplusplus
}
#endif
