// What the host counts for tests: calls per service, what is outstanding, and
// faults to inject into the k-th call of a service.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/pf_basic_types.h"

namespace render_host {

// The services below, each with a fixed counting slot (its index here).
inline constexpr std::string_view kKnownServices[] = {"add_param",
                                                      "checkout_param",
                                                      "checkin_param",
                                                      "host_new_handle",
                                                      "host_dispose_handle",
                                                      "subpixel_sample",
                                                      "subpixel_sample16",
                                                      "subpixel_sample_float",
                                                      "ansi.strcpy",
                                                      "ansi.sprintf",
                                                      "ansi.cos",
                                                      "ansi.sin",
                                                      "AcquireSuite",
                                                      "ReleaseSuite",
                                                      "iterate8",
                                                      "iterate16",
                                                      "iterateFloat",
                                                      "copy",
                                                      "copy_hq",
                                                      "PF_NumPaths",
                                                      "PF_CheckoutPath",
                                                      "PF_CheckinPath",
                                                      "PF_PathIsOpen",
                                                      "PF_PathNumSegments",
                                                      "PF_PathPrepareSegLength",
                                                      "PF_PathGetSegLength",
                                                      "PF_PathEvalSegLength",
                                                      "PF_PathCleanupSegLength",
                                                      "suite.sprintf",
                                                      "suite.strcpy",
                                                      "suite.cos",
                                                      "suite.sin"};

// The slot of a known service, -1 for any other name.
constexpr int KnownSlot(std::string_view name) noexcept {
  for (size_t i = 0; i < std::size(kKnownServices); ++i) {
    if (kKnownServices[i] == name) return static_cast<int>(i);
  }
  return -1;
}

namespace detail {
// Not constexpr: reaching it while a ServiceName is being compiled makes the
// program ill-formed, which is the point.
inline void NotAKnownService() noexcept {}
}  // namespace detail

// A service name as the host's services count it, its slot looked up when
// the program is compiled: counting a call costs no name comparison, and a
// name missing from kKnownServices does not compile.
class ServiceName {
 public:
  consteval ServiceName(const char* name) : name_(name), slot_(KnownSlot(name)) {
    if (slot_ < 0) detail::NotAKnownService();
  }
  const char* name() const noexcept { return name_; }
  int slot() const noexcept { return slot_; }

 private:
  const char* name_;
  int slot_;
};

// A fault names its service as counted (one of kKnownServices).
struct Fault {
  std::string service;  // empty: any service
  uint64_t nth = 1;     // 1-based, counted over that service (or all)
  PF_Err code = 1;      // allocations fail with null, acquisitions with an
                        // SP error, functions without a code are not failed
};

struct Outstanding {
  int64_t handles = 0;
  int64_t paramCheckouts = 0;
  int64_t suites = 0;
  int64_t pathCheckouts = 0;
  int64_t pathPreparations = 0;
};

class Accounting {
 public:
  // Counts a call; true when this call is to fail, with the code to use.
  bool Count(ServiceName service, PF_Err* code) noexcept;

  // Adds `n` calls that cannot fail, counted elsewhere (iterate workers
  // tally their hot services locally and add them here).
  void AddCalls(ServiceName service, uint64_t n) noexcept;
  // True while faults are set or the log is on: calls must then go through
  // Count one by one, in order.
  bool Armed() const noexcept { return armed_.load(std::memory_order_relaxed); }

  // Calls of a service by name; 0 for a name that is not one of them.
  uint64_t Calls(std::string_view service) const noexcept;
  uint64_t TotalCalls() const noexcept { return total_.load(); }
  Outstanding outstanding() const;
  void ResetCounts();

  // Throws std::invalid_argument for a service that is not counted: such a
  // fault could never fire.
  void AddFault(Fault fault);
  void ClearFaults();
  // The named suite's acquisition fails; "" withholds none.
  void WithholdSuite(const std::string& name);
  bool Withheld(const char* name) const;

  // Optional ordered log of calls made on the command thread and of sampler
  // positions (service, a, b), for call-order tests; off by default.
  struct Entry {
    std::string service;
    int64_t a = 0, b = 0;
  };
  void EnableLog(bool on);
  void Log(const char* service, int64_t a = 0, int64_t b = 0);
  std::vector<Entry> TakeLog();

  std::atomic<int64_t> handles{0}, paramCheckouts{0}, suites{0}, pathCheckouts{0},
      pathPreparations{0};

 private:
  // Each service has a fixed slot, counted without the mutex.
  std::atomic<uint64_t> known_[std::size(kKnownServices)] = {};

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::set<std::string> withheld_;
  std::atomic<bool> anyWithheld_{false};
  std::atomic<uint64_t> total_{0};
  std::atomic<bool> logging_{false};
  std::vector<Entry> log_;
  std::atomic<bool> armed_{false};
  void Rearm();  // with mutex_ held
};

}  // namespace render_host
