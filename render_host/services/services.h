// The host services, one file each. All are noexcept, return codes, and find
// their instance through the effect reference or the thread's current context.
#pragma once

#include "context.h"

namespace render_host::services {

// Fills ctx->utils and ctx->basic with the services below.
void InstallServices(Context* ctx) noexcept;
PF_InteractCallbacks InteractCallbacks() noexcept;

// sampler.cpp
PF_Err SubpixelSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                      PF_Pixel* dst) noexcept;
PF_Err SubpixelSample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* block,
                        PF_Pixel16* dst) noexcept;
// The bilinear sample itself, without counting: for the benchmarks and the
// iterate path that must not count twice.
void Bilinear8(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_Pixel* dst) noexcept;
void Bilinear16(const PF_LayerDef& src, PF_Fixed x, PF_Fixed y, PF_Pixel16* dst) noexcept;

// iterate.cpp
PF_Err Iterate8(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                PF_IteratePixel8Func pixel_fn, PF_EffectWorld* dst) noexcept;
PF_Err Iterate16(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                 PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                 PF_IteratePixel16Func pixel_fn, PF_EffectWorld* dst) noexcept;
// 0: every core (the arena's default), 1: serial, n: n threads.
void SetThreads(Context* ctx, int threads);

// world_copy.cpp
PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, const PF_LRect* src_r,
            const PF_LRect* dst_r) noexcept;
PF_Err CopyHq(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, const PF_LRect* src_r,
              const PF_LRect* dst_r) noexcept;
PF_Err ReservedOperation(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                         const PF_LRect* src_r, const PF_LRect* dst_r) noexcept;

// handles.cpp
PF_Handle HostNewHandle(uint64_t size) noexcept;
void HostDisposeHandle(PF_Handle handle) noexcept;
// Frees the handles of an instance that ends with some still out.
void ReleaseHandles(Context* ctx) noexcept;

// suites.cpp
SPErr AcquireSuite(const char* name, int32_t version, const void** suite) noexcept;
SPErr ReleaseSuite(const char* name, int32_t version) noexcept;
// Suite tables, for the suites service.
const PF_ANSISuite1* AnsiSuite() noexcept;
PF_ANSICallbacks AnsiCallbacks() noexcept;

// paths.cpp
extern const PF_PathQuerySuite1 kPathQuerySuite;
extern const PF_PathDataSuite1 kPathDataSuite;
// Frees every path and preparation still out (at instance end).
void DropPaths(Context* ctx) noexcept;

// params.cpp
PF_Err CheckoutParam(PF_ProgPtr ref, int32_t index, int32_t what_time, int32_t time_step,
                     uint32_t time_scale, PF_ParamDef* param) noexcept;
PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* param) noexcept;
PF_Err AddParam(PF_ProgPtr ref, int32_t index, const PF_ParamDef* def) noexcept;
// Parameter i as handed in to the plug-in, for a render world of the given
// size (points follow it); pointers aim at the slot's own strings.
PF_ParamDef ParamValue(const Context& ctx, const ParamSlot& slot, int32_t width,
                       int32_t height) noexcept;
// A layer parameter's world for this render: the bound world converted to
// the render depth and downsampled (kept in the slot for the next render),
// the render input, or null for none. On the command thread.
std::shared_ptr<const World> LayerWorld(const Context& ctx, ParamSlot& slot);
// The world record of a layer: the world's, or one whose data is null.
PF_LayerDef LayerDef(const World* world, Depth depth) noexcept;

}  // namespace render_host::services
