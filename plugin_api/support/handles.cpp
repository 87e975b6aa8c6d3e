/*
 * Allocates and frees double-indirect memory handles, through the host's callbacks where they
 * exist and with malloc otherwise. Allocation and disposal each test their own callback, so a
 * handle returns to its own allocator only if both are present or both absent. The setup and
 * setdown helpers build on this pair and keep the output block from naming a freed handle.
 */
#include "handles.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace plugin_api {
namespace {

// The master pointer sits in front of the block it points at.
struct FallbackBlock {
  void* master;
  alignas(std::max_align_t) unsigned char data[1];
};

}  // namespace

PF_Handle FallbackNewHandle(uint64_t size) noexcept {
  constexpr uint64_t kHeader = offsetof(FallbackBlock, data);
  // Rejects a size whose sum with the header would wrap and ask malloc for too little. With a
  // 16-byte header, 100 bytes becomes a request for 116.
  if (size > std::numeric_limits<size_t>::max() - kHeader) return nullptr;
  auto* block = static_cast<FallbackBlock*>(std::malloc(static_cast<size_t>(kHeader + size)));
  if (block == nullptr) return nullptr;
  block->master = block->data;
  return &block->master;
}

void FallbackDisposeHandle(PF_Handle handle) noexcept {
  if (handle == nullptr) return;
  // master is the first member, so the handle is the very address malloc returned.
  std::free(reinterpret_cast<FallbackBlock*>(handle));
}

PF_Handle NewHandle(const PF_InData* inData, uint64_t size) noexcept {
  if (inData->utils != nullptr && inData->utils->host_new_handle != nullptr) {
    return inData->utils->host_new_handle(size);
  }
  return FallbackNewHandle(size);
}

void DisposeHandle(const PF_InData* inData, PF_Handle handle) noexcept {
  if (handle == nullptr) return;
  if (inData->utils != nullptr && inData->utils->host_dispose_handle != nullptr) {
    inData->utils->host_dispose_handle(handle);
  } else {
    FallbackDisposeHandle(handle);
  }
}

PF_Handle NewBlockHandle(const PF_InData* inData, uint64_t size) noexcept {
  PF_Handle handle = NewHandle(inData, size);
  if (handle != nullptr && *handle == nullptr) {
    DisposeHandle(inData, handle);
    return nullptr;
  }
  return handle;
}

PF_Err ReplaceGlobalData(const PF_InData* inData, PF_OutData* outData) noexcept {
  if (inData->global_data != nullptr) DisposeHandle(inData, inData->global_data);
  // Cleared before allocating, so a failure cannot leave the freed handle in the output block.
  outData->global_data = nullptr;
  PF_Handle handle = NewBlockHandle(inData, 1);
  if (handle == nullptr) return PF_Err_OUT_OF_MEMORY;
  *static_cast<unsigned char*>(*handle) = 1;
  outData->global_data = handle;
  return PF_Err_NONE;
}

void DisposeHandedIn(const PF_InData* inData, PF_Handle handedIn, PF_Handle* outField) noexcept {
  if (handedIn == nullptr) return;
  DisposeHandle(inData, handedIn);
  *outField = nullptr;
}

void DisposePreviousFrame(const PF_InData* inData, PF_OutData* outData) noexcept {
  const PF_Handle previous = inData->frame_data;
  if (previous == nullptr) return;
  DisposeHandle(inData, previous);
  // Only a field equal to the freed handle would dangle; a different value is left alone.
  if (outData->frame_data == previous) outData->frame_data = nullptr;
}

}  // namespace plugin_api
