// Rows in chunks on oneTBB.
#include "parallel_rows.h"

#include <algorithm>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

namespace fx::services {

void ParallelRows(Context* ctx, int32_t top, int32_t bottom, int64_t rowCost,
                  const std::function<void(int32_t, int32_t)>& body) {
  if (bottom <= top) return;
  // About 16k pixels per chunk, large enough to amortise scheduling, but at
  // least eight chunks per worker, so that small worlds are shared out too
  // and progress and the skip after a failure stay fine-grained.
  const int64_t rows = int64_t{bottom} - top;
  const int64_t workers = ctx->arena != nullptr ? ctx->arena->max_concurrency() : 1;
  const int32_t grain = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(16384 / std::max<int64_t>(rowCost, 1), rows / (8 * workers)), 1,
      1 << 20));
  auto chunk = [&](int32_t y0, int32_t y1) {
    WorkerScope scope(ctx);
    body(y0, y1);
  };
  if (ctx->arena == nullptr) {
    for (int32_t y = top; y < bottom; y += grain) chunk(y, std::min(bottom, y + grain));
    return;
  }
  ctx->arena->execute([&] {
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<int32_t>(top, bottom, static_cast<size_t>(grain)),
        [&](const oneapi::tbb::blocked_range<int32_t>& r) { chunk(r.begin(), r.end()); },
        oneapi::tbb::simple_partitioner());
  });
}

}  // namespace fx::services
