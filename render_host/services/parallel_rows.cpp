// Rows in chunks on oneTBB.
#include "parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

namespace render_host::services {
namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see oneTBB's own synchronisation (the library is
// not instrumented, its task objects are), so under it the same chunks run
// on plain threads that the sanitizer follows completely: races in iterate,
// in the services and in plug-in pixel functions are still found.
void RunChunks(Context* ctx, int32_t top, int32_t bottom, int32_t grain,
               const std::function<void(int32_t, int32_t)>& chunk) {
  const int workers =
      ctx->threads > 0 ? ctx->threads : std::max(1u, std::thread::hardware_concurrency());
  std::atomic<int64_t> next{top};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto work = [&] {
    try {
      for (int64_t y; (y = next.fetch_add(grain, std::memory_order_relaxed)) < bottom;) {
        chunk(static_cast<int32_t>(y), static_cast<int32_t>(std::min<int64_t>(bottom, y + grain)));
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < workers; ++i) pool.emplace_back(work);
  work();  // the command thread works too, as it does in the arena
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}
#endif

}  // namespace

void ParallelRows(Context* ctx, int32_t top, int32_t bottom, int64_t rowCost,
                  const std::function<void(int32_t, int32_t)>& body) {
  if (bottom <= top) return;
  // About 16k pixels per chunk, large enough to amortise scheduling, but at
  // least sixteen chunks per worker: the last chunk to finish decides when
  // the pass ends, small worlds are shared out too, and progress and the skip
  // after a failure stay fine-grained.
  const int64_t rows = int64_t{bottom} - top;
  const int64_t workers = ctx->arena != nullptr ? ctx->arena->max_concurrency() : 1;
  const int32_t grain = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(16384 / std::max<int64_t>(rowCost, 1), rows / (16 * workers)), 1, 1 << 20));
  auto chunk = [&](int32_t y0, int32_t y1) {
    WorkerScope scope(ctx);
    body(y0, y1);
  };
  if (ctx->arena == nullptr) {
    for (int32_t y = top; y < bottom; y += grain) chunk(y, std::min(bottom, y + grain));
    return;
  }
#if defined(__SANITIZE_THREAD__)
  RunChunks(ctx, top, bottom, grain, chunk);
  return;
#endif
  ctx->arena->execute([&] {
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<int32_t>(top, bottom, static_cast<size_t>(grain)),
        [&](const oneapi::tbb::blocked_range<int32_t>& r) { chunk(r.begin(), r.end()); },
        oneapi::tbb::simple_partitioner());
  });
}

}  // namespace render_host::services
