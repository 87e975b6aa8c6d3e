// host_new_handle and host_dispose_handle: real blocks, counted per instance.
#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>

#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

// The master pointer sits in front of the block it points at.
struct HandleBlock {
  void* master;
  uint64_t capacity;  // bytes of data the block was allocated with
  alignas(std::max_align_t) unsigned char data[1];
};
constexpr uint64_t kHeader = offsetof(HandleBlock, data);

// Larger requests are refused rather than attempted: no frame of 30000 x
// 30000 pixels needs more, and a wrapped-around size asks for far more.
constexpr uint64_t kMaxHandleBytes = uint64_t{1} << 40;

// Every live handle and the instance it is counted on, so that a foreign or
// already disposed handle is ignored instead of freed.
std::mutex gMutex;
std::map<PF_Handle, Context*>& LiveHandles() {
  static std::map<PF_Handle, Context*> live;
  return live;
}

// Each instance keeps the last large block disposed of on it for its next
// request of about that size: a plug-in that makes its per-frame buffer
// (Tessavane's vector field, 33 MB at 1080p) in frame setup and disposes of
// it in frame setdown then gets memory that is already mapped, instead of
// fresh pages to fault in on every frame. The spare belongs to the instance
// and goes with it; handles made without an instance keep none. Blocks are
// not cleared, as malloc's are not. Context::spareBlock is guarded by gMutex.
constexpr uint64_t kKeepBytes = uint64_t{1} << 20;

HandleBlock* TakeSpare(Context* ctx, uint64_t size) noexcept {
  if (ctx == nullptr || size < kKeepBytes) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  auto* spare = static_cast<HandleBlock*>(ctx->spareBlock);
  if (spare == nullptr || spare->capacity < size || spare->capacity / 2 > size) return nullptr;
  ctx->spareBlock = nullptr;
  return spare;
}

}  // namespace

PF_Handle HostNewHandle(uint64_t size) noexcept {
  // Handles are made without an instance too (uncounted); a failed call
  // answers null, the one way this service can fail.
  const ServiceCall call = StartCall(Current(), "host_new_handle", static_cast<int64_t>(size));
  if (call.injected) return nullptr;
  Context* const ctx = call.ctx;
  if (size > kMaxHandleBytes) return nullptr;
  HandleBlock* block = TakeSpare(ctx, size);
  if (block == nullptr) {
    block = static_cast<HandleBlock*>(std::malloc(static_cast<size_t>(kHeader + size)));
    if (block == nullptr) return nullptr;
    block->capacity = size;
  }
  block->master = block->data;
  PF_Handle handle = &block->master;
  try {
    std::lock_guard<std::mutex> lock(gMutex);
    LiveHandles().emplace(handle, ctx);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  if (ctx != nullptr) ctx->accounting.handles.fetch_add(1);
  return handle;
}

void HostDisposeHandle(PF_Handle handle) noexcept {
  StartCall(Current(), "host_dispose_handle");  // never failed
  if (handle == nullptr) return;
  void* block = reinterpret_cast<HandleBlock*>(handle);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = LiveHandles().find(handle);
    if (it == LiveHandles().end()) return;
    Context* const owner = it->second;
    LiveHandles().erase(it);
    if (owner != nullptr) {
      owner->accounting.handles.fetch_sub(1);
      // A large block becomes its instance's spare; the one before is freed.
      if (static_cast<HandleBlock*>(block)->capacity >= kKeepBytes) {
        std::swap(block, owner->spareBlock);
      }
    }
  }
  std::free(block);
}

void ReleaseHandles(Context* ctx) noexcept {
  std::lock_guard<std::mutex> lock(gMutex);
  std::free(ctx->spareBlock);  // the instance's own spare, no other's
  ctx->spareBlock = nullptr;
  auto& live = LiveHandles();
  for (auto it = live.begin(); it != live.end();) {
    if (it->second == ctx) {
      std::free(reinterpret_cast<HandleBlock*>(it->first));
      it = live.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace render_host::services
