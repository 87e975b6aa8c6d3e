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
  if (size > std::numeric_limits<size_t>::max() - kHeader) return nullptr;
  auto* block = static_cast<FallbackBlock*>(std::malloc(static_cast<size_t>(kHeader + size)));
  if (block == nullptr) return nullptr;
  block->master = block->data;
  return &block->master;
}

void FallbackDisposeHandle(PF_Handle handle) noexcept {
  if (handle == nullptr) return;
  std::free(reinterpret_cast<FallbackBlock*>(handle));
}

PF_Handle NewHandle(const PF_InData* in_data, uint64_t size) noexcept {
  if (in_data->utils != nullptr && in_data->utils->host_new_handle != nullptr) {
    return in_data->utils->host_new_handle(size);
  }
  return FallbackNewHandle(size);
}

void DisposeHandle(const PF_InData* in_data, PF_Handle handle) noexcept {
  if (handle == nullptr) return;
  if (in_data->utils != nullptr && in_data->utils->host_dispose_handle != nullptr) {
    in_data->utils->host_dispose_handle(handle);
  } else {
    FallbackDisposeHandle(handle);
  }
}

PF_Err ReplaceGlobalData(const PF_InData* in_data, PF_OutData* out_data) noexcept {
  if (in_data->global_data != nullptr) DisposeHandle(in_data, in_data->global_data);
  out_data->global_data = nullptr;
  PF_Handle handle = NewHandle(in_data, 1);
  if (handle == nullptr || *handle == nullptr) {
    DisposeHandle(in_data, handle);
    return PF_Err_OUT_OF_MEMORY;
  }
  *static_cast<unsigned char*>(*handle) = 1;
  out_data->global_data = handle;
  return PF_Err_NONE;
}

void DisposeHandedIn(const PF_InData* in_data, PF_Handle handed_in, PF_Handle* out_field) noexcept {
  if (handed_in == nullptr) return;
  DisposeHandle(in_data, handed_in);
  *out_field = nullptr;
}

}  // namespace plugin_api
