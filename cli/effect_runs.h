// What a render and a run over many stills share: their effect instances,
// opened with the settings, and the threads they may use.
#pragma once

#include <memory>

#include "core/effect_run.h"
#include "core/render_settings.h"

namespace cli {

// The threads this process may run at once (its CPU affinity), at least 1.
int AvailableThreads();
// `asked` (0: the render host's choice), capped at AvailableThreads() with a
// warning: more only makes the thread library print a warning of its own.
int UsableThreads(int asked);

// An instance with the settings applied, every value once so that a bad one
// fails before any frame renders; the run's warnings printed when `warn`
// (once, for the first of several instances: the others' are the same).
std::unique_ptr<core::EffectRun> OpenRun(const core::RenderSettings& s, bool warn);

}  // namespace cli
