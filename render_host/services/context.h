// The state host services reach for one effect instance, and the per-thread
// pointer that finds it for services whose signature has no effect reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "plugin_api/pf_api.h"
#include "render_host/accounting.h"
#include "render_host/mask.h"
#include "render_host/world.h"

namespace render_host::services {

// How a layer parameter is bound.
enum class LayerBinding { kDefault, kSelf, kNone, kWorld };

// One registered parameter in host storage. Strings the plug-in handed in are
// copied here: its own pointers are only valid while it is loaded.
struct ParamSlot {
  PF_ParamDef def{};                  // the value as handed in, pointers set per command
  std::string names;                  // popup choices, '|'-separated
  std::string label;                  // checkbox label
  bool pointSet = false;              // false: the point follows its default percentage
  bool pointPercent = false;          // pointX, pointY are percentages of the layer
  double pointX = 0.0, pointY = 0.0;  // full-resolution pixels when set
  LayerBinding layer = LayerBinding::kDefault;
  std::shared_ptr<const World> layerWorld;
  // layerWorld as the last render took it (another depth or reduced), kept
  // while the world, depth and downsample stay: a front-end that renders
  // the same layer again (the preview) does not convert it again.
  std::weak_ptr<const World> preparedFrom;
  Depth preparedDepth = Depth::k8;
  PF_RationalScale preparedX{1, 1}, preparedY{1, 1};
  std::shared_ptr<const World> prepared;
};

// A layer handed out by checkout_param, alive until its check-in.
struct ParamCheckout {
  const PF_ParamDef* record = nullptr;
  std::shared_ptr<const World> world;
};

// A checked-out path: the shape at the checkout time, at render resolution.
struct PathOutline {
  PF_PathID id = 0;
  bool open = true;
  std::vector<CubicBezier> segments;
  // Each segment measured at its first preparation, shared by the later
  // ones: a path walk prepares every segment once per sample.
  std::vector<std::shared_ptr<const SegmentMeasure>> measures;
};

// A segment-length preparation: the segment and its measure.
struct SegPrep {
  PF_PathOutlinePtr path = nullptr;
  int32_t segment = 0;
  CubicBezier bezier;
  double length = 0.0;
  std::shared_ptr<const SegmentMeasure> measure;  // outlives a check-in of the path
};

struct Context {
  Accounting accounting;

  PF_UtilCallbacks utils{};
  SPBasicSuite basic{};

  // Set during parameter setup only: add_param appends here.
  bool inParamsSetup = false;
  std::string registrationError;  // the first add_param misuse, if any
  std::vector<ParamSlot> slots;   // slots[i] is parameter i + 1

  // The render's layers: the input as prepared for this render (depth and
  // downsample applied), the depth every other layer is converted to, and
  // the factors that reduce full-resolution coordinates.
  std::shared_ptr<const World> renderInput;
  Depth renderDepth = Depth::k8;
  PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1};
  int32_t renderWidth = 0, renderHeight = 0;  // the output world's size
  std::vector<Mask> masks;

  std::vector<ParamCheckout> paramCheckouts;
  // Checked-out paths and preparations by handle. A handle is a serial
  // number, never one of the records' addresses, and none is handed out
  // twice: a handle checked in or cleaned up is refused, even when its
  // record has been reused for a later one.
  std::map<PF_PathOutlinePtr, std::unique_ptr<PathOutline>> paths;
  using PrepTable = std::map<PF_PathSegPrepPtr, std::unique_ptr<SegPrep>>;
  PrepTable preps;
  // Entries of cleaned-up preparations, record included, for the next ones:
  // a path walk prepares and cleans up once per sample.
  std::vector<PrepTable::node_type> sparePreps;
  // The next path or preparation handle; far from small numbers and from
  // the records' addresses, so that neither is mistaken for a handle.
  uint64_t nextHandle = uint64_t{1} << 40;
  template <class Handle>
  Handle NewHandleSerial() noexcept {
    // An opaque number, never dereferenced: found in the tables, or refused.
    return reinterpret_cast<Handle>(  // NOLINT(performance-no-int-to-ptr)
        static_cast<uintptr_t>(nextHandle++));
  }
  // The last handle block disposed of, kept for this instance's next
  // request of about its size (handles.cpp).
  void* spareBlock = nullptr;
  std::map<std::string, int64_t> suitesHeld;  // acquisitions per suite name

  // Iterate: the worker arena (null: serial), progress and cancel.
  std::unique_ptr<oneapi::tbb::task_arena> arena;
  int threads = 0;
  std::function<void(int64_t, int64_t)> progress;
  std::atomic<bool> cancel{false};

  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  PF_ProgPtr ref() noexcept { return reinterpret_cast<PF_ProgPtr>(this); }
};

// The context of the command or iterate worker running on this thread.
Context* Current() noexcept;
// The current context, else the live context `ref` names, else null.
Context* Resolve(PF_ProgPtr ref) noexcept;

// Makes `ctx` current on this thread for the scope's life.
class ContextScope {
 public:
  explicit ContextScope(Context* ctx) noexcept;
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  Context* previous_;
};

// Counts a call on `ctx` (none when null) and logs it with (a, b) when the
// log is on, as "<service> <detail>" when a detail is given; true when the
// call is to fail, with *code set. Services reach it through StartCall
// (service_call.h).
bool CountCall(Context* ctx, ServiceName service, PF_Err* code, int64_t a = 0, int64_t b = 0,
               const char* detail = nullptr) noexcept;

// Services called per pixel. Inside an iterate worker, while no fault is set
// and the log is off, they are tallied per thread and added at the end of
// each chunk, so that counting costs no shared write per call.
enum class Hot { kSample8, kSample16, kAnsiCos, kAnsiSin, kSuiteCos, kSuiteSin, kCount };
bool CountHot(Context* ctx, Hot service, PF_Err* code, int64_t a = 0, int64_t b = 0) noexcept;

// An iterate worker's chunk: makes `ctx` current and tallies its hot calls.
struct WorkerScope {
  explicit WorkerScope(Context* ctx) noexcept;
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;

  ContextScope scope;
  Context* ctx;
  WorkerScope* previous;
  uint64_t counts[static_cast<size_t>(Hot::kCount)] = {};
};

// Initial-exec: the host library is linked into executables, and the
// general-dynamic model would make every per-pixel service call
// __tls_get_addr.
namespace detail {
extern constinit thread_local Context* tCurrent [[gnu::tls_model("initial-exec")]];
extern constinit thread_local WorkerScope* tTally [[gnu::tls_model("initial-exec")]];
}  // namespace detail

// CountHot's common case, inlined into the per-pixel services: inside an
// iterate worker of the current instance with no fault set and the log off,
// the call is tallied on the worker and true returned. False: the caller
// must go through CountHot.
inline bool TallyHot(Hot service) noexcept {
  WorkerScope* tally = detail::tTally;
  if (tally == nullptr || tally->ctx != detail::tCurrent || tally->ctx->accounting.Armed()) {
    return false;
  }
  ++tally->counts[static_cast<size_t>(service)];
  return true;
}

}  // namespace render_host::services
