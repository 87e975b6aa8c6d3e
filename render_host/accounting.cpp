// Call counts, outstanding objects and fault injection for one instance.
#include "accounting.h"

#include <stdexcept>

namespace render_host {

// While nothing is armed, a call costs two atomic additions. Otherwise the mutex puts calls in
// order, so that exactly one of them is the k-th.
bool Accounting::Count(ServiceName name, PF_Err* code) noexcept {
  const char* const service = name.name();
  const int index = name.slot();
  if (!Armed()) {
    // Common path: no fault to look for and no log, so nothing needs the
    // calls in order.
    total_.fetch_add(1, std::memory_order_relaxed);
    known_[index].fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // fetch_add returns the old value, so adding 1 gives this call's 1-based number. With a fault
    // on the third "copy", the counter reads 2 before that call, nth becomes 3 and the fault hits.
    const uint64_t total = total_.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t nth = known_[index].fetch_add(1, std::memory_order_relaxed) + 1;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      // A fault without a service is compared with the count over all services, any other with the
      // count of its own.
      const bool hit =
          it->service.empty() ? it->nth == total : (it->nth == nth && it->service == service);
      if (!hit) continue;
      if (code != nullptr) *code = it->code;
      // A fault fires once: the k-th call, not every call after it.
      faults_.erase(it);
      // Returns later calls to the quick path if that was the last fault and the log is off.
      Rearm();
      return true;
    }
  } catch (...) {
    // Counting must never take a service down (a mutex that cannot be
    // locked loses the fault check, not the call).
  }
  return false;
}

// Looks for no faults, so a batch is only right while Armed() is false.
void Accounting::AddCalls(ServiceName name, uint64_t n) noexcept {
  if (n == 0) return;
  total_.fetch_add(n, std::memory_order_relaxed);
  known_[name.slot()].fetch_add(n, std::memory_order_relaxed);
}

uint64_t Accounting::Calls(std::string_view service) const noexcept {
  const int index = KnownSlot(service);
  return index >= 0 ? known_[index].load() : 0;
}

Outstanding Accounting::outstanding() const {
  Outstanding o;
  o.handles = handles.load();
  o.paramCheckouts = paramCheckouts.load();
  o.suites = suites.load();
  o.pathCheckouts = pathCheckouts.load();
  o.pathPreparations = pathPreparations.load();
  return o;
}

// Leaves faults, log and outstanding objects alone. A fault still waiting is matched against the
// new counts.
void Accounting::ResetCounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& k : known_) k.store(0);
  total_.store(0);
}

void Accounting::AddFault(Fault fault) {
  if (!fault.service.empty() && KnownSlot(fault.service) < 0) {
    throw std::invalid_argument("no counted service is named '" + fault.service + "'");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(std::move(fault));
  Rearm();
}

void Accounting::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  Rearm();
}

void Accounting::WithholdSuite(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (name.empty()) {
    withheld_.clear();
  } else {
    withheld_.insert(name);
  }
  // Lets Withheld answer without the mutex while no suite is withheld.
  anyWithheld_.store(!withheld_.empty());
}

bool Accounting::Withheld(const char* name) const {
  if (name == nullptr || !anyWithheld_.load()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return withheld_.count(name) != 0;
}

void Accounting::EnableLog(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  logging_.store(on);
  Rearm();
}

// The flag is read before locking, so a disabled log costs one atomic load.
void Accounting::Log(const char* service, int64_t a, int64_t b) {
  if (!logging_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(Entry{service, a, b});
}

std::vector<Accounting::Entry> Accounting::TakeLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out;
  // Swapping hands over the entries and leaves the log empty for the next take.
  out.swap(log_);
  return out;
}

// Must follow every change to faults_ or logging_, because Count trusts armed_ alone when it skips
// the fault search.
void Accounting::Rearm() { armed_.store(!faults_.empty() || logging_.load()); }

}  // namespace render_host
