// Rows in chunks on oneTBB.
#include "parallel_rows.h"

#include <algorithm>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

namespace fx::services {

void ParallelRows(Context* ctx, int32_t top, int32_t bottom, int64_t rowCost,
                  const std::function<void(int32_t, int32_t)>& body) {
  if (bottom <= top) return;
  // About 16k pixels per chunk: large enough to amortise scheduling, small
  // enough for progress and for skipping work after a failure.
  const int32_t grain =
      static_cast<int32_t>(std::clamp<int64_t>(16384 / std::max<int64_t>(rowCost, 1), 1, 1 << 20));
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
