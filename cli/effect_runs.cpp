/*
 * Settles how many threads a run may use and opens effect instances with their settings applied,
 * resolving the plug-in's name for display on the way.
 */
#include "cli/effect_runs.h"

#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/open_plugin.h"
#include "core/plugin_search.h"

namespace cli {

int AvailableThreads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int available = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                            ? CPU_COUNT(&cpus)
                            : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0 when the count is unknown, so the result is raised to 1.
  return std::max(available, 1);
}

int UsableThreads(int asked) {
  const int available = AvailableThreads();
  // An `asked` of 0 passes through here unchanged. With 8 available, 6 stays 6 and 12 becomes 8.
  if (asked <= available) return asked;
  core::PrintWarning("--threads " + std::to_string(asked) + ": this machine runs " +
                     std::to_string(available) + " threads at once; using " +
                     std::to_string(available));
  return available;
}

std::unique_ptr<core::EffectRun> OpenRun(const core::RenderSettings& s, bool warn) {
  std::string name = core::PluginDisplayName(core::ResolvePlugin(s.plugin));
  auto run = std::make_unique<core::EffectRun>(core::OpenPlugin(s.plugin), std::move(name));
  // Reset() runs whether or not `warn` is set; the flag decides only about printing.
  const std::vector<core::RunWarning> warnings = run->Reset(s);
  if (warn) {
    for (const core::RunWarning& w : warnings) core::PrintWarning(w.text);
  }
  return run;
}

}  // namespace cli
