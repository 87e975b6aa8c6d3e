/*
 * Turns exceptions from the core and host layers into the three kinds a script sees: UsageProblem,
 * FileProblem and RenderFailure. RethrowForScript maps whatever a catch block is handling, while
 * OpenForScript has its own mapping for opening a module. RenderFailureMessage words the codes a
 * render returns instead of throwing.
 */
#include "python/src/script_errors.h"

#include "core/messages.h"
#include "core/parse_error.h"
#include "core/path_bound.h"
#include "core/plugin_search.h"
#include "render_host/effect_instance.h"
#include "render_host/host_error.h"

namespace python {

// Call only while an exception is being handled: the bare throw picks it up, and with none the
// program terminates. Types not caught below leave unchanged, without the prefix.
void RethrowForScript(const std::string& prefix) {
  try {
    throw;
  } catch (const UsageProblem&) {
    throw;
  } catch (const FileProblem&) {
    throw;
  } catch (const RenderFailure&) {
    throw;
  } catch (const core::PathTooLong& e) {
    // The caller gave the mask: a bad argument, not a failing file.
    throw UsageProblem(prefix + e.what());
  } catch (const core::ToolError& e) {
    if (e.exitCode() == core::kExitUsage) throw UsageProblem(prefix + e.what());
    throw FileProblem(prefix + e.what());
  } catch (const core::ParseError& e) {
    throw UsageProblem(prefix + e.what());
  } catch (const render_host::HostError& e) {
    switch (e.errc()) {
      case render_host::HostErrc::kUnknownParameter:
      case render_host::HostErrc::kWrongParameterType:
      case render_host::HostErrc::kBadValue:
      case render_host::HostErrc::kBadMask:
      case render_host::HostErrc::kBadWorld:
        throw UsageProblem(prefix + e.what());
      default:
        // The host failed without a plug-in code, so Python's `code` is None.
        throw RenderFailure(prefix + e.what(), std::nullopt);
    }
  }
}

std::string RenderFailureMessage(const std::string& plugin, PF_Err err, int64_t frame) {
  const std::string what = plugin + ": rendering frame " + std::to_string(frame);
  if (err == PF_Interrupt_CANCEL) return what + " was cancelled";
  return what + " failed: the plug-in returned " + render_host::PluginErrorName(err);
}

// Exceptions other than ToolError pass through untranslated.
std::unique_ptr<render_host::EffectInstance> OpenForScript(const std::string& nameOrPath) {
  try {
    return core::OpenPlugin(nameOrPath);
  } catch (const core::ToolError& e) {
    // The tool's failures here are the module's, not a file's.
    if (e.exitCode() == core::kExitUsage) throw UsageProblem(e.what());
    throw RenderFailure(e.what(), std::nullopt);
  }
}

}  // namespace python
