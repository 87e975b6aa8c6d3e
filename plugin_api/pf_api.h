// The effect interface, all of it. Conventions, stated once:
//
// - Positions handed to samplers are 16.16 fixed point (PF_Fixed) in pixel
//   coordinates of the sampled world; pixel (i, j) lies exactly at
//   (i * 65536, j * 65536).
// - Pixels are ARGB with straight (not premultiplied) alpha; PF_Pixel
//   channels run 0..255, PF_Pixel16 channels 0..32768, and PF_PixelFloat
//   channels are scene-linear with 1.0 full, unbounded either way.
// - Every command runs on one thread (tagged [command-thread]); only the
//   per-pixel functions handed to `iterate`, and the services they call,
//   run on the host's worker threads ([worker-thread], [any-thread]).
// - Host services return PF_Err: 0 on success, otherwise a code the caller
//   passes on. No exception crosses the interface in either direction.
// - Each command's contract is stated beside PF_EntryPointFunc, each
//   service's beside its declaration: pre (what must hold before the call),
//   post (what holds after it), returns (the code of each failure) and the
//   thread it may be called on. A service called with an effect reference
//   that names no live instance answers 516; a host may also fail any call
//   with a code of its own (the render host does so on request, in tests).
#pragma once

#include "pf_basic_types.h"
#include "pf_callbacks.h"
#include "pf_data_blocks.h"
#include "pf_params.h"
#include "pf_pixels.h"
#include "pf_sampling.h"
#include "sp_basic_suite.h"
#include "suites/pf_ansi_suite.h"
#include "suites/pf_iterate_suites.h"
#include "suites/pf_path_suites.h"
#include "suites/pf_world_transform_suite.h"
