// Finding the instance a service call belongs to, and counting the call.
#include "context.h"

#include <mutex>
#include <set>
#include <string>

#include "services.h"

namespace render_host::services {
namespace detail {
// Both pointers start null on every thread. The scopes save the previous value and put it back, so
// they must end in reverse order of their start.
constinit thread_local Context* tCurrent [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local WorkerScope* tTally [[gnu::tls_model("initial-exec")]] = nullptr;
}  // namespace detail

namespace {

using detail::tCurrent;
using detail::tTally;

// Live contexts, so that an effect reference used off the command and worker
// threads is checked before it is trusted.
std::mutex gLiveMutex;
// Built on first use, so it is ready even for a Context constructed during static initialisation.
// Callers hold gLiveMutex while they touch the set.
std::set<const Context*>& Live() {
  static std::set<const Context*> live;
  return live;
}

constexpr ServiceName kHotNames[] = {
    "subpixel_sample", "subpixel_sample16", "subpixel_sample_float", "ansi.cos", "ansi.sin",
    "suite.cos",       "suite.sin"};
static_assert(std::size(kHotNames) == static_cast<size_t>(Hot::kCount));

}  // namespace

Context::Context() {
  // The callbacks are filled in before the context is listed, so Resolve on another thread cannot
  // return one that still lacks them.
  InstallServices(this);
  std::lock_guard<std::mutex> lock(gLiveMutex);
  Live().insert(this);
}

Context::~Context() {
  ReleaseHandles(this);
  std::lock_guard<std::mutex> lock(gLiveMutex);
  Live().erase(this);
}

Context* Current() noexcept { return tCurrent; }

// The thread's current context wins, whatever ref holds. Otherwise ref is only compared as an
// address under the lock, never dereferenced, and one that is not listed yields null.
Context* Resolve(PF_ProgPtr ref) noexcept {
  if (tCurrent != nullptr) return tCurrent;
  auto* ctx = reinterpret_cast<Context*>(ref);
  std::lock_guard<std::mutex> lock(gLiveMutex);
  return Live().count(ctx) != 0 ? ctx : nullptr;
}

ContextScope::ContextScope(Context* ctx) noexcept : previous_(tCurrent) { tCurrent = ctx; }
ContextScope::~ContextScope() { tCurrent = previous_; }

bool CountCall(Context* ctx, ServiceName service, PF_Err* code, int64_t a, int64_t b,
               const char* detail) noexcept {
  if (ctx == nullptr) return false;
  const bool fail = ctx->accounting.Count(service, code);
  if (ctx->accounting.Armed()) {
    // Joining the name and detail may allocate and throw; an exception leaving this noexcept
    // function would end the program.
    try {
      if (detail == nullptr) {
        ctx->accounting.Log(service.name(), a, b);
      } else {
        ctx->accounting.Log((std::string(service.name()) + " " + detail).c_str(), a, b);
      }
    } catch (...) {
      // A log entry that cannot be made is lost; the call goes on.
    }
  }
  return fail;
}

bool CountHot(Context* ctx, Hot service, PF_Err* code, int64_t a, int64_t b) noexcept {
  if (ctx == nullptr) return false;
  WorkerScope* tally = tTally;
  // While the accounting is armed, or when the tally belongs to another context, the call takes
  // the CountCall path, where it can fail or be logged individually. A tallied call leaves *code
  // untouched.
  if (tally != nullptr && tally->ctx == ctx && !ctx->accounting.Armed()) {
    ++tally->counts[static_cast<size_t>(service)];
    return false;
  }
  return CountCall(ctx, kHotNames[static_cast<size_t>(service)], code, a, b);
}

WorkerScope::WorkerScope(Context* c) noexcept : scope(c), ctx(c), previous(tTally) {
  tTally = this;
}

WorkerScope::~WorkerScope() {
  // The scope member is destroyed after this body, so ctx is still current while the counts are
  // added to it. It must not be null.
  tTally = previous;
  for (size_t i = 0; i < std::size(kHotNames); ++i) {
    ctx->accounting.AddCalls(kHotNames[i], counts[i]);
  }
}

}  // namespace render_host::services

namespace render_host::services {

void InstallServices(Context* ctx) noexcept {
  ctx->utils.subpixel_sample = SubpixelSample;
  ctx->utils.subpixel_sample16 = SubpixelSample16;
  ctx->utils.subpixel_sample_float = SubpixelSampleFloat;
  ctx->utils.host_new_handle = HostNewHandle;
  ctx->utils.host_dispose_handle = HostDisposeHandle;
  ctx->utils.ansi = AnsiCallbacks();
  ctx->basic.AcquireSuite = AcquireSuite;
  ctx->basic.ReleaseSuite = ReleaseSuite;
}

PF_InteractCallbacks InteractCallbacks() noexcept {
  // The functions are matched to the struct's members by position, so their order must follow its
  // declaration.
  return PF_InteractCallbacks{CheckoutParam, CheckinParam, AddParam};
}

}  // namespace render_host::services
