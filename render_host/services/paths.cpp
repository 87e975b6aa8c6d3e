// "PF Path Query Suite" and "PF Path Data Suite": the input layer's masks.
//
// Paths and preparations are host objects found by their handle in the
// instance's tables, so an unknown or stale handle is an error, never a
// dereference.
#include <algorithm>
#include <cmath>

#include "services.h"

namespace fx::services {
namespace {

double Factor(PF_RationalScale s) noexcept {
  return s.den == 0 ? 1.0 : static_cast<double>(s.num) / static_cast<double>(s.den);
}

PathOutline* FindPath(Context* ctx, PF_PathOutlinePtr path) noexcept {
  auto it = ctx->paths.find(path);
  return it == ctx->paths.end() ? nullptr : it->second.get();
}

SegPrep* FindPrep(Context* ctx, PF_PathOutlinePtr path, int32_t segment,
                  PF_PathSegPrepPtr* prep) noexcept {
  if (prep == nullptr) return nullptr;
  auto it = ctx->preps.find(*prep);
  if (it == ctx->preps.end()) return nullptr;
  SegPrep* p = it->second.get();
  return (p->path == path && p->segment == segment) ? p : nullptr;
}

PF_Err NumPaths(PF_ProgPtr ref, int32_t* num_paths) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  if (CountCall(ctx, "PF_NumPaths", &code)) return code;
  if (num_paths == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *num_paths = static_cast<int32_t>(ctx->masks.size());
  return PF_Err_NONE;
}

PF_Err CheckoutPath(PF_ProgPtr ref, PF_PathID path_id, int32_t what_time, int32_t,
                    uint32_t time_scale, PF_PathOutlinePtr* path) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  if (CountCall(ctx, "PF_CheckoutPath", &code, path_id, what_time)) return code;
  if (path == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *path = nullptr;
  if (path_id == 0 || path_id > ctx->masks.size()) return PF_Err_INVALID_INDEX;
  if (time_scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
  try {
    const double seconds = static_cast<double>(what_time) / time_scale;
    const MaskShape shape = Scaled(ctx->masks[path_id - 1].ShapeAt(seconds),
                                   Factor(ctx->downsampleX), Factor(ctx->downsampleY));
    auto outline = std::make_unique<PathOutline>();
    outline->id = path_id;
    outline->open = !shape.closed;
    outline->segments = Segments(shape);
    auto key = reinterpret_cast<PF_PathOutlinePtr>(outline.get());
    ctx->paths.emplace(key, std::move(outline));
    ctx->accounting.pathCheckouts.fetch_add(1);
    *path = key;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_NONE;
}

PF_Err CheckinPath(PF_ProgPtr ref, PF_PathID path_id, PF_Boolean, PF_PathOutlinePtr path) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  // An injected failure still takes the path back: the caller cannot retry.
  const bool fail = CountCall(ctx, "PF_CheckinPath", &code, path_id);
  PathOutline* outline = FindPath(ctx, path);
  if (outline == nullptr || outline->id != path_id) return fail ? code : PF_Err_INVALID_INDEX;
  ctx->paths.erase(path);
  ctx->accounting.pathCheckouts.fetch_sub(1);
  return fail ? code : PF_Err_NONE;
}

PF_Err PathIsOpen(PF_ProgPtr ref, PF_PathOutlinePtr path, PF_Boolean* open) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  if (CountCall(ctx, "PF_PathIsOpen", &code)) return code;
  const PathOutline* outline = FindPath(ctx, path);
  if (outline == nullptr) return PF_Err_INVALID_INDEX;
  if (open == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *open = outline->open ? 1 : 0;
  return PF_Err_NONE;
}

PF_Err PathNumSegments(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t* num_segments) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  if (CountCall(ctx, "PF_PathNumSegments", &code)) return code;
  const PathOutline* outline = FindPath(ctx, path);
  if (outline == nullptr) return PF_Err_INVALID_INDEX;
  if (num_segments == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *num_segments = static_cast<int32_t>(outline->segments.size());
  return PF_Err_NONE;
}

PF_Err PathPrepareSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg_index,
                            int32_t, PF_PathSegPrepPtr* prep) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  if (CountCall(ctx, "PF_PathPrepareSegLength", &code, seg_index)) return code;
  // A cancelled render ends here too: a path walk prepares a segment for
  // every sample, so a long one stops within a sample, as rows stop within
  // a row.
  if (ctx->cancel.load(std::memory_order_relaxed)) return PF_Interrupt_CANCEL;
  if (prep == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *prep = nullptr;
  PathOutline* outline = FindPath(ctx, path);
  if (outline == nullptr || seg_index < 0 ||
      static_cast<size_t>(seg_index) >= outline->segments.size()) {
    return PF_Err_INVALID_INDEX;
  }
  try {
    const size_t index = static_cast<size_t>(seg_index);
    if (outline->measures.size() != outline->segments.size()) {
      outline->measures.resize(outline->segments.size());
    }
    std::shared_ptr<const SegmentMeasure>& measure = outline->measures[index];
    if (measure == nullptr) {
      measure = std::make_shared<const SegmentMeasure>(Measure(outline->segments[index]));
    }
    SegPrep* p = nullptr;
    if (ctx->sparePreps.empty()) {
      auto record = std::make_unique<SegPrep>();
      p = record.get();
      ctx->preps.emplace(reinterpret_cast<PF_PathSegPrepPtr>(p), std::move(record));
    } else {
      p = ctx->preps.insert(std::move(ctx->sparePreps.back())).position->second.get();
      ctx->sparePreps.pop_back();
    }
    p->path = path;
    p->segment = seg_index;
    p->bezier = outline->segments[index];
    p->length = measure->length;
    p->measure = measure;
    *prep = reinterpret_cast<PF_PathSegPrepPtr>(p);
    ctx->accounting.pathPreparations.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_NONE;
}

PF_Err PathGetSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg_index,
                        PF_PathSegPrepPtr* prep, double* length) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  if (CountCall(ctx, "PF_PathGetSegLength", &code, seg_index)) return code;
  const SegPrep* p = FindPrep(ctx, path, seg_index, prep);
  if (p == nullptr) return PF_Err_INVALID_INDEX;
  if (length == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *length = p->length;
  return PF_Err_NONE;
}

PF_Err PathEvalSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* prep,
                         int32_t seg_index, double length, double* x, double* y) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  // The log carries the length in millionths of a pixel (worked out only
  // when there is a log: a path walk makes this call once per sample).
  const int64_t logged = ctx->accounting.Armed() && std::isfinite(length)
                             ? std::llround(std::clamp(length, -1e12, 1e12) * 1e6)
                             : 0;
  if (CountCall(ctx, "PF_PathEvalSegLength", &code, seg_index, logged)) return code;
  const SegPrep* p = FindPrep(ctx, path, seg_index, prep);
  if (p == nullptr) return PF_Err_INVALID_INDEX;
  if (x == nullptr || y == nullptr || std::isnan(length)) return PF_Err_BAD_CALLBACK_PARAM;
  const Vec2 point = PointAtLength(p->bezier, std::clamp(length, 0.0, p->length), *p->measure);
  *x = point.x;
  *y = point.y;
  return PF_Err_NONE;
}

PF_Err PathCleanupSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg_index,
                            PF_PathSegPrepPtr* prep) noexcept {
  Context* ctx = Resolve(ref);
  if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err code = PF_Err_NONE;
  // An injected failure still frees the preparation, as a check-in does.
  const bool fail = CountCall(ctx, "PF_PathCleanupSegLength", &code, seg_index);
  if (FindPrep(ctx, path, seg_index, prep) == nullptr) return fail ? code : PF_Err_INVALID_INDEX;
  auto entry = ctx->preps.extract(*prep);
  entry.mapped()->measure.reset();
  try {
    ctx->sparePreps.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // Not kept for reuse: the entry is freed here.
  }
  ctx->accounting.pathPreparations.fetch_sub(1);
  *prep = nullptr;
  return fail ? code : PF_Err_NONE;
}

}  // namespace

const PF_PathQuerySuite1 kPathQuerySuite = {NumPaths, CheckoutPath, CheckinPath};
const PF_PathDataSuite1 kPathDataSuite = {PathIsOpen,         PathNumSegments,
                                          PathPrepareSegLength, PathGetSegLength,
                                          PathEvalSegLength,  PathCleanupSegLength};

void DropPaths(Context* ctx) noexcept {
  ctx->preps.clear();
  ctx->sparePreps.clear();
  ctx->paths.clear();
}

}  // namespace fx::services
