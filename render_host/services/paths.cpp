// "PF Path Query Suite" and "PF Path Data Suite": the input layer's masks.
//
// Paths and preparations are host objects found by their handle in the
// instance's tables, so an unknown or stale handle is an error, never a
// dereference.
#include <algorithm>
#include <cmath>

#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

// Used once per axis, since the two may be reduced differently. A zero denominator means no
// reduction.
double Factor(PF_RationalScale s) noexcept {
  return s.den == 0 ? 1.0 : static_cast<double>(s.num) / static_cast<double>(s.den);
}

// The table owns the outline, so the pointer returned is good only until the path is checked in or
// DropPaths runs.
PathOutline* FindPath(Context* ctx, PF_PathOutlinePtr path) noexcept {
  auto it = ctx->paths.find(path);
  return it == ctx->paths.end() ? nullptr : it->second.get();
}

// Finding the handle is not enough: the path and segment must also be those it was prepared for. A
// preparation of segment 2 passed with segment 3 is refused as if unknown.
SegPrep* FindPrep(Context* ctx, PF_PathOutlinePtr path, int32_t segment,
                  PF_PathSegPrepPtr* prep) noexcept {
  if (prep == nullptr) return nullptr;
  auto it = ctx->preps.find(*prep);
  if (it == ctx->preps.end()) return nullptr;
  SegPrep* p = it->second.get();
  return (p->path == path && p->segment == segment) ? p : nullptr;
}

PF_Err NumPaths(PF_ProgPtr ref, int32_t* num_paths) noexcept {
  const ServiceCall call = StartCall(ref, "PF_NumPaths");
  if (const PF_Err refused = call.Refusal()) return refused;
  Context* const ctx = call.ctx;
  if (!Present(num_paths)) return PF_Err_BAD_CALLBACK_PARAM;
  *num_paths = static_cast<int32_t>(ctx->masks.size());
  return PF_Err_NONE;
}

// Takes a snapshot of the mask at the requested time, scaled to the render's resolution and split
// into segments. Each call makes its own outline under its own handle, so checking out one mask
// twice needs two check-ins.
PF_Err CheckoutPath(PF_ProgPtr ref, PF_PathID path_id, int32_t what_time, int32_t,
                    uint32_t time_scale, PF_PathOutlinePtr* path) noexcept {
  const ServiceCall call = StartCall(ref, "PF_CheckoutPath", path_id, what_time);
  if (const PF_Err refused = call.Refusal()) return refused;
  Context* const ctx = call.ctx;
  if (!Present(path)) return PF_Err_BAD_CALLBACK_PARAM;
  *path = nullptr;
  // Path ids count from 1, so 0 is refused and the last mask's id equals the number of masks.
  if (path_id == 0 || path_id > ctx->masks.size()) return PF_Err_INVALID_INDEX;
  if (time_scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
  return GuardService([&] {
    // A time of 50 at a scale of 25 is 2.0 seconds. The cast keeps fractions: 30 at 25 is 1.2.
    const double seconds = static_cast<double>(what_time) / time_scale;
    const MaskShape shape = Scaled(ctx->masks[path_id - 1].ShapeAt(seconds),
                                   Factor(ctx->downsampleX), Factor(ctx->downsampleY));
    auto outline = std::make_unique<PathOutline>();
    outline->id = path_id;
    outline->open = !shape.closed;
    outline->segments = Segments(shape);
    const auto key = ctx->NewHandleSerial<PF_PathOutlinePtr>();
    // The caller's handle is written only after the outline is stored and counted, so if anything
    // throws before that, the caller is left with the null set above.
    ctx->paths.emplace(key, std::move(outline));
    ctx->accounting.pathCheckouts.fetch_add(1);
    *path = key;
    return PF_Err_NONE;
  });
}

// The id must match the one the outline was checked out with, or nothing is released. Preparations
// made from the path stay in their own table and remain usable, as each holds a copy of its
// segment and a share of its measurement.
PF_Err CheckinPath(PF_ProgPtr ref, PF_PathID path_id, PF_Boolean, PF_PathOutlinePtr path) noexcept {
  const ServiceCall call = StartCall(ref, "PF_CheckinPath", path_id);
  if (call.ctx == nullptr) return call.Refusal();
  Context* const ctx = call.ctx;
  // An injected failure still takes the path back: the caller cannot retry.
  PathOutline* outline = FindPath(ctx, path);
  if (outline == nullptr || outline->id != path_id) {
    return call.injected ? call.fault : PF_Err_INVALID_INDEX;
  }
  ctx->paths.erase(path);
  ctx->accounting.pathCheckouts.fetch_sub(1);
  return call.Refusal();
}

PF_Err PathIsOpen(PF_ProgPtr ref, PF_PathOutlinePtr path, PF_Boolean* open) noexcept {
  const ServiceCall call = StartCall(ref, "PF_PathIsOpen");
  if (const PF_Err refused = call.Refusal()) return refused;
  const PathOutline* outline = FindPath(call.ctx, path);
  if (outline == nullptr) return PF_Err_INVALID_INDEX;
  if (!Present(open)) return PF_Err_BAD_CALLBACK_PARAM;
  *open = outline->open ? 1 : 0;
  return PF_Err_NONE;
}

PF_Err PathNumSegments(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t* num_segments) noexcept {
  const ServiceCall call = StartCall(ref, "PF_PathNumSegments");
  if (const PF_Err refused = call.Refusal()) return refused;
  const PathOutline* outline = FindPath(call.ctx, path);
  if (outline == nullptr) return PF_Err_INVALID_INDEX;
  if (!Present(num_segments)) return PF_Err_BAD_CALLBACK_PARAM;
  *num_segments = static_cast<int32_t>(outline->segments.size());
  return PF_Err_NONE;
}

// Gives the caller a handle to one segment's curve, length and measurement. The costly measuring
// happens once per segment and checked-out path; repeated preparations share the result, and
// records returned by PathCleanupSegLength are used again instead of being allocated.
PF_Err PathPrepareSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg_index, int32_t,
                            PF_PathSegPrepPtr* prep) noexcept {
  const ServiceCall call = StartCall(ref, "PF_PathPrepareSegLength", seg_index);
  if (const PF_Err refused = call.Refusal()) return refused;
  Context* const ctx = call.ctx;
  // A cancelled render ends here too: a path walk prepares a segment for
  // every sample, so a long one stops within a sample, as rows stop within
  // a row.
  if (ctx->cancel.load(std::memory_order_relaxed)) return PF_Interrupt_CANCEL;
  if (!Present(prep)) return PF_Err_BAD_CALLBACK_PARAM;
  *prep = nullptr;
  PathOutline* outline = FindPath(ctx, path);
  if (outline == nullptr || seg_index < 0 ||
      static_cast<size_t>(seg_index) >= outline->segments.size()) {
    return PF_Err_INVALID_INDEX;
  }
  return GuardService([&] {
    const size_t index = static_cast<size_t>(seg_index);
    // The cache is sized at the first preparation, so paths whose lengths are never asked for pay
    // nothing. The segments do not change after checkout, so the sizes then stay equal.
    if (outline->measures.size() != outline->segments.size()) {
      outline->measures.resize(outline->segments.size());
    }
    std::shared_ptr<const SegmentMeasure>& measure = outline->measures[index];
    // A null entry means not yet measured. The result is immutable and shared, so preparing the
    // same segment again costs only a reference count.
    if (measure == nullptr) {
      measure = std::make_shared<const SegmentMeasure>(Measure(outline->segments[index]));
    }
    const auto key = ctx->NewHandleSerial<PF_PathSegPrepPtr>();
    SegPrep* p = nullptr;
    if (ctx->sparePreps.empty()) {
      auto record = std::make_unique<SegPrep>();
      p = record.get();
      ctx->preps.emplace(key, std::move(record));
    } else {
      // The record is reused under the new handle; the old one stays refused.
      Context::PrepTable::node_type& spare = ctx->sparePreps.back();
      // An extracted map node allows its key to be changed, so the record moves back into the
      // table under the new handle without a new node being allocated.
      spare.key() = key;
      p = ctx->preps.insert(std::move(spare)).position->second.get();
      // The pop has to follow the insert, because spare refers to the last element itself; what is
      // popped is the node left empty by the move.
      ctx->sparePreps.pop_back();
    }
    // A reused record still holds the values of its previous use, so every field must be set here.
    // A field added to SegPrep has to be set here as well.
    p->path = path;
    p->segment = seg_index;
    p->bezier = outline->segments[index];
    p->length = measure->length;
    p->measure = measure;
    *prep = key;
    ctx->accounting.pathPreparations.fetch_add(1);
    return PF_Err_NONE;
  });
}

// Only reads the length stored by PathPrepareSegLength, so it costs a lookup and no measuring.
PF_Err PathGetSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg_index,
                        PF_PathSegPrepPtr* prep, double* length) noexcept {
  const ServiceCall call = StartCall(ref, "PF_PathGetSegLength", seg_index);
  if (const PF_Err refused = call.Refusal()) return refused;
  const SegPrep* p = FindPrep(call.ctx, path, seg_index, prep);
  if (p == nullptr) return PF_Err_INVALID_INDEX;
  if (!Present(length)) return PF_Err_BAD_CALLBACK_PARAM;
  *length = p->length;
  return PF_Err_NONE;
}

PF_Err PathEvalSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* prep,
                         int32_t seg_index, double length, double* x, double* y) noexcept {
  // The log carries the length in millionths of a pixel (worked out only
  // when there is a log: a path walk makes this call once per sample).
  Context* const ctx = Resolve(ref);
  // Limiting the length to 1e12 keeps the scaled value within 1e18, which fits 64 bits; llround
  // has no defined result beyond them. A length of 2.5 is logged as 2500000, and infinity or NaN
  // as 0.
  const int64_t logged = ctx != nullptr && ctx->accounting.Armed() && std::isfinite(length)
                             ? std::llround(std::clamp(length, -1e12, 1e12) * 1e6)
                             : 0;
  const ServiceCall call = StartCall(ctx, "PF_PathEvalSegLength", seg_index, logged);
  if (const PF_Err refused = call.Refusal()) return refused;
  const SegPrep* p = FindPrep(call.ctx, path, seg_index, prep);
  if (p == nullptr) return PF_Err_INVALID_INDEX;
  // NaN has to be refused here, because every comparison with it is false and std::clamp would
  // pass it on. Infinities are accepted and end up at one of the segment's ends.
  if (!Present(x, y) || std::isnan(length)) return PF_Err_BAD_CALLBACK_PARAM;
  // Lengths outside the segment stick to its ends: on a segment 10 long, -1 is evaluated at 0 and
  // 12 at 10.
  const Vec2 point = PointAtLength(p->bezier, std::clamp(length, 0.0, p->length), *p->measure);
  *x = point.x;
  *y = point.y;
  return PF_Err_NONE;
}

// Retires a preparation but keeps its record for PathPrepareSegLength. From then on the handle is
// no longer in the table, so a copy of it is refused like any unknown one.
PF_Err PathCleanupSegLength(PF_ProgPtr ref, PF_PathOutlinePtr path, int32_t seg_index,
                            PF_PathSegPrepPtr* prep) noexcept {
  const ServiceCall call = StartCall(ref, "PF_PathCleanupSegLength", seg_index);
  if (call.ctx == nullptr) return call.Refusal();
  Context* const ctx = call.ctx;
  // An injected failure still frees the preparation, as a check-in does.
  if (FindPrep(ctx, path, seg_index, prep) == nullptr) {
    return call.injected ? call.fault : PF_Err_INVALID_INDEX;
  }
  // extract unlinks the node without destroying the record, which is what makes reuse possible.
  auto entry = ctx->preps.extract(*prep);
  // An idle record must not keep a measurement alive after its path has been checked in.
  entry.mapped()->measure.reset();
  try {
    ctx->sparePreps.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // Not kept for reuse: the entry is freed here.
  }
  // Counted down whether or not the record was kept, since the preparation is gone for the caller
  // in both cases.
  ctx->accounting.pathPreparations.fetch_sub(1);
  *prep = nullptr;
  return call.Refusal();
}

}  // namespace

// Both tables are filled by position, so the functions must stay in the order in which the suite
// structs declare their members.
const PF_PathQuerySuite1 kPathQuerySuite = {NumPaths, CheckoutPath, CheckinPath};
const PF_PathDataSuite1 kPathDataSuite = {PathIsOpen,           PathNumSegments,
                                          PathPrepareSegLength, PathGetSegLength,
                                          PathEvalSegLength,    PathCleanupSegLength};

// Frees everything still checked out or prepared, along with the spare records. Handles given out
// earlier are refused afterwards because the lookups no longer find them. The accounting counters
// are left as they are.
void DropPaths(Context* ctx) noexcept {
  ctx->preps.clear();
  ctx->sparePreps.clear();
  ctx->paths.clear();
}

}  // namespace render_host::services
