// iterate of "PF Iterate8 Suite", "PF iterate16 Suite" and "PF iterateFloat
// Suite": the pixel function once per destination pixel, on the instance's
// worker threads.
//
// Every worker runs a tight loop over its rows. The first failure in
// row-major order wins: each failure lowers an atomic minimum pixel index,
// and rows that start past it are skipped, so every pixel before the winning
// one has been called.
#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "parallel_rows.h"
#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

template <class Pixel>
Pixel* PixelRow(const PF_EffectWorld& world, int32_t y) noexcept {
  return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(world.data) +
                                  static_cast<int64_t>(y) * world.rowbytes);
}

bool DepthIs(const PF_EffectWorld& world, Depth depth) noexcept {
  return DepthOfFlags(world.world_flags) == depth;
}

template <class Pixel, class Func>
PF_Err Iterate(ServiceName service, Depth depth, PF_InData* in_data, int32_t progress_base,
               int32_t progress_final, PF_EffectWorld* src, const PF_LRect* area, void* refcon,
               Func pixel_fn, PF_EffectWorld* dst) noexcept {
  const ServiceCall call = StartCall(in_data != nullptr ? in_data->effect_ref : nullptr, service);
  if (const PF_Err refused = call.Refusal()) return refused;
  Context* const ctx = call.ctx;
  if (pixel_fn == nullptr || !Present(dst) || dst->data == nullptr || !DepthIs(*dst, depth)) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // A source without pixels reads as transparent everywhere.
  const bool haveSrc = src != nullptr && src->data != nullptr;
  if (haveSrc && !DepthIs(*src, depth)) return PF_Err_BAD_CALLBACK_PARAM;
  if (ctx->cancel.load()) return PF_Interrupt_CANCEL;

  PF_LRect r{0, 0, dst->width, dst->height};
  if (area != nullptr) {
    r.left = std::max(r.left, area->left);
    r.top = std::max(r.top, area->top);
    r.right = std::min(r.right, area->right);
    r.bottom = std::min(r.bottom, area->bottom);
  }
  if (r.right <= r.left || r.bottom <= r.top) return PF_Err_NONE;

  const int64_t width = int64_t{r.right} - r.left;
  const int64_t rows = int64_t{r.bottom} - r.top;
  const int32_t srcW = haveSrc ? src->width : 0;
  const int32_t srcH = haveSrc ? src->height : 0;

  constexpr int64_t kNoFailure = std::numeric_limits<int64_t>::max();
  std::atomic<int64_t> firstFailure{kNoFailure};
  std::mutex failureMutex;
  PF_Err failureCode = PF_Err_NONE;
  // Written by every worker once a row: on a line of its own, away from what
  // the workers only read.
  alignas(64) std::atomic<int64_t> rowsDone{0};
  alignas(64) const std::thread::id commandThread = std::this_thread::get_id();

  auto report = [&](int64_t done) noexcept {
    if (!ctx->progress) return;
    const int64_t span = int64_t{progress_final} - progress_base;
    try {
      ctx->progress(progress_base + span * done / rows, progress_final);
    } catch (...) {
      // The caller's display failing is no reason to fail the render.
    }
  };

  auto body = [&](int32_t y0, int32_t y1) {
    // Copied out of the shared frame: the pixel function is opaque, so what
    // the loop reads through references would be read again after every call.
    const Func fn = pixel_fn;
    void* const fnRefcon = refcon;
    const int32_t left = r.left, right = r.right, inWidth = srcW;
    for (int32_t y = y0; y < y1; ++y) {
      if (ctx->cancel.load(std::memory_order_relaxed)) return;
      const int64_t rowStart = (int64_t{y} - r.top) * width;
      if (rowStart > firstFailure.load(std::memory_order_relaxed)) return;
      Pixel* const out = PixelRow<Pixel>(*dst, y);
      const Pixel* const in = (haveSrc && y >= 0 && y < srcH) ? PixelRow<Pixel>(*src, y) : nullptr;
      for (int32_t x = left; x < right; ++x) {
        Pixel pin = (in != nullptr && x < inWidth) ? in[x] : Pixel{};
        const PF_Err err = fn(fnRefcon, x, y, &pin, &out[x]);
        if (err == PF_Err_NONE) continue;
        const int64_t index = rowStart + (x - left);
        std::lock_guard<std::mutex> lock(failureMutex);
        if (index < firstFailure.load(std::memory_order_relaxed)) {
          firstFailure.store(index, std::memory_order_relaxed);
          failureCode = err;
        }
        return;  // later pixels of this chunk all come after it
      }
      const int64_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (std::this_thread::get_id() == commandThread) report(done);
    }
  };

  const PF_Err started = GuardService([&] {
    ParallelRows(ctx, r.top, r.bottom, width, body);
    return PF_Err_NONE;
  });
  if (started != PF_Err_NONE) return started;
  if (ctx->cancel.load()) return PF_Interrupt_CANCEL;
  if (firstFailure.load() != kNoFailure) return failureCode;
  report(rows);
  return PF_Err_NONE;
}

}  // namespace

PF_Err Iterate8(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                PF_IteratePixel8Func pixel_fn, PF_EffectWorld* dst) noexcept {
  return Iterate<PF_Pixel>("iterate8", Depth::k8, in_data, progress_base, progress_final, src, area,
                           refcon, pixel_fn, dst);
}

PF_Err Iterate16(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                 PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                 PF_IteratePixel16Func pixel_fn, PF_EffectWorld* dst) noexcept {
  return Iterate<PF_Pixel16>("iterate16", Depth::k16, in_data, progress_base, progress_final, src,
                             area, refcon, pixel_fn, dst);
}

PF_Err IterateFloat(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                    PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                    PF_IteratePixelFloatFunc pixel_fn, PF_EffectWorld* dst) noexcept {
  return Iterate<PF_PixelFloat>("iterateFloat", Depth::kFloat, in_data, progress_base,
                                progress_final, src, area, refcon, pixel_fn, dst);
}

void SetThreads(Context* ctx, int threads) {
  // The same count keeps its arena, whose threads are started already.
  if (threads == ctx->threads && (threads == 1) == (ctx->arena == nullptr)) return;
  if (threads == 1) {
    ctx->arena.reset();
  } else if (threads <= 0) {
    ctx->arena = std::make_unique<oneapi::tbb::task_arena>();
  } else {
    ctx->arena = std::make_unique<oneapi::tbb::task_arena>(threads);
  }
  ctx->threads = threads;
}

}  // namespace render_host::services
