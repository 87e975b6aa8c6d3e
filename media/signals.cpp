// Interrupting signals and the temporary files a second one removes.
#include "media/signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace media {

namespace {

std::atomic<int> gFirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

// A slot is free (0), being filled (1) or holds a path (2); the handler
// reads only slots that hold one.
constexpr int kSlots = 16;
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot gSlots[kSlots];

extern "C" void OnInterrupt(int signal) {
  int none = 0;
  if (gFirstSignal.compare_exchange_strong(none, signal)) return;
  // The second one: leave nothing behind, then die of it as usual.
  const int saved = errno;
  for (Slot& slot : gSlots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  errno = saved;
  ::raise(signal);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &action, nullptr);
}

bool Interrupted() noexcept { return gFirstSignal.load() != 0; }

int InterruptExitCode() noexcept {
  const int s = gFirstSignal.load();
  return s == 0 ? 0 : 128 + s;
}

const char* InterruptName() noexcept {
  switch (gFirstSignal.load()) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

int RegisterTemporary(const char* path) noexcept {
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (gSlots[i].state.compare_exchange_strong(expected, 1)) {
      std::strcpy(gSlots[i].path, path);
      gSlots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void UnregisterTemporary(int slot) noexcept {
  if (slot >= 0 && slot < kSlots) gSlots[slot].state.store(0);
}

}  // namespace media
