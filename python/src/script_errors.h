// The errors a script sees, by what went wrong, and the one place that sorts
// the tool's and the host's errors into them. The module turns them into
// ValueError, OSError and fxhost.RenderError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "plugin_api/pf_basic_types.h"

namespace render_host {
class EffectInstance;
}

namespace python {

// What the user asked for is wrong (a value, a mask, an option).
class UsageProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file could not be read or written.
class FileProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Loading the module or rendering failed; `code` is the plug-in's, when it
// returned one.
class RenderFailure : public std::runtime_error {
 public:
  RenderFailure(const std::string& message, std::optional<PF_Err> code)
      : std::runtime_error(message), code_(code) {}
  std::optional<PF_Err> code() const noexcept { return code_; }

 private:
  std::optional<PF_Err> code_;
};

// Rethrows the exception being handled as one of the three, its message
// after `prefix`: the tool's usage errors, parse errors and the host's
// errors of names, values, masks and worlds as UsageProblem; the tool's
// other failures (files) as FileProblem; the rest of the host's as
// RenderFailure. The three themselves pass unchanged.
[[noreturn]] void RethrowForScript(const std::string& prefix = "");

// Runs `body`, its errors sorted as RethrowForScript sorts them.
template <class F>
auto ForScript(F body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    RethrowForScript();
  }
}

// "Tessavane: rendering frame 3 failed: the plug-in returned ..." (or "was
// cancelled"), as the command line says it.
std::string RenderFailureMessage(const std::string& plugin, PF_Err err, int64_t frame);

// The plug-in (a name or a module file) loaded and set up: an unknown name
// is a UsageProblem, a module that does not load or set up a RenderFailure.
std::unique_ptr<render_host::EffectInstance> OpenForScript(const std::string& nameOrPath);

}  // namespace python
