// Host handles: allocated with the host's callbacks, or with an allocator of
// our own where the host offers none. Blocks are used through one
// dereference and never locked.
#pragma once

#include "plugin_api/pf_data_blocks.h"

namespace plugin_api {

// A handle to `size` bytes, or null when it cannot be had. Never throws.
PF_Handle NewHandle(const PF_InData* inData, uint64_t size) noexcept;

// Frees a handle from NewHandle; a null handle is ignored.
void DisposeHandle(const PF_InData* inData, PF_Handle handle) noexcept;

// A handle to `size` bytes whose block could be had too; null, with nothing
// left allocated, when either cannot. Never throws.
PF_Handle NewBlockHandle(const PF_InData* inData, uint64_t size) noexcept;

// The fallback allocator, used where the host's handle callbacks are null.
PF_Handle FallbackNewHandle(uint64_t size) noexcept;
void FallbackDisposeHandle(PF_Handle handle) noexcept;

// Global setup's handle: frees the one handed in, then one byte set to 1 into
// the output block's global_data. 4 when it cannot be had, the field null.
PF_Err ReplaceGlobalData(const PF_InData* inData, PF_OutData* outData) noexcept;

// Setdown of a handle the host handed back in (global or frame data): frees
// it and nulls the output block's field. Nothing when none was handed in.
void DisposeHandedIn(const PF_InData* inData, PF_Handle handedIn, PF_Handle* outField) noexcept;

// Frame setup's first step: frees the frame handle the host handed back in,
// and clears the output block's field where it still refers to that handle.
void DisposePreviousFrame(const PF_InData* inData, PF_OutData* outData) noexcept;

template <class T>
inline T* HandleData(PF_Handle handle) noexcept {
  return handle ? static_cast<T*>(*handle) : nullptr;
}

}  // namespace plugin_api
