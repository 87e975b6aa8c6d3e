// "PF Iterate8 Suite", "PF iterate16 Suite" and "PF iterateFloat Suite":
// per-pixel iteration, one suite per depth.
#pragma once

#include "../pf_data_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterate8SuiteVersion1 1
#define kPFIterate16SuiteVersion1 1
#define kPFIterateFloatSuiteVersion1 1

// Called once per destination pixel, possibly on several threads at once.
// `in` is the source pixel at (x, y), transparent where that lies outside
// the source. A non-zero result ends the iteration. [worker-thread]
typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, int32_t x, int32_t y, PF_Pixel* in,
                                       PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, int32_t x, int32_t y, PF_Pixel16* in,
                                        PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

// iterate: calls `pixel_fn` for every pixel of `area` of `dst` (null: all of
// it; clipped to dst), possibly on several threads at once, and returns when
// every call has returned.
//   pre: in_data is the command's; dst has pixels of the suite's depth; src
//     is null, has no pixels (read as transparent) or has the suite's depth.
//   post: every pixel before the first failing one, in row-major order, has
//     been called; later ones may not have been.
//   returns: 0; the first non-zero result of pixel_fn in row-major order;
//     PF_Interrupt_CANCEL when the user cancelled; 516 for a null pixel_fn
//     or dst, or a world of another depth; 4.
// progress_base..progress_final feed the host's progress display.
// [command-thread]
typedef struct PF_Iterate8Suite1 {
  PF_Err (*iterate)(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                    PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                    PF_IteratePixel8Func pixel_fn, PF_EffectWorld* dst);
} PF_Iterate8Suite1;

typedef struct PF_Iterate16Suite1 {
  PF_Err (*iterate)(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                    PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                    PF_IteratePixel16Func pixel_fn, PF_EffectWorld* dst);
} PF_Iterate16Suite1;

typedef struct PF_IterateFloatSuite1 {
  PF_Err (*iterate)(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                    PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                    PF_IteratePixelFloatFunc pixel_fn, PF_EffectWorld* dst);
} PF_IterateFloatSuite1;

#ifdef __cplusplus
}
#endif
