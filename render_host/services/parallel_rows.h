// The one threading primitive of the host: rows split into chunks, run on the
// instance's worker arena (or serially), each chunk with the instance made
// current on its thread.
#pragma once

#include <functional>

#include "context.h"

namespace render_host::services {

// Calls body(y0, y1) for chunks covering [top, bottom) exactly once each.
// Rows per chunk follow `rowCost` (pixels per row) so that chunks stay small
// enough to balance and to report progress. May throw what body throws.
void ParallelRows(Context* ctx, int32_t top, int32_t bottom, int64_t rowCost,
                  const std::function<void(int32_t, int32_t)>& body);

}  // namespace render_host::services
