// Errors of the render host itself (not plug-in codes): a kind and a message
// that names the file, parameter or value concerned.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "plugin_api/pf_basic_types.h"

namespace render_host {

enum class HostErrc {
  kModuleNotFound,        // no file at the path
  kNotAModule,            // the file cannot be loaded as a module
  kNoEntryPoint,          // the module lacks EntryPointFunc
  kBadParamRegistration,  // add_param with a wrong index, type or name
  kUnknownParameter,      // no parameter of that name
  kWrongParameterType,    // the setter does not fit the parameter's type
  kBadValue,              // NaN, infinity, out of range, no such choice
  kBadWorld,              // empty, or wider or higher than 30000 pixels
  kBadMask,               // malformed mask or keyframes
  kPluginError,           // a command returned a non-zero code
};

// One short phrase per kind.
const char* HostStrError(HostErrc errc) noexcept;

class HostError : public std::runtime_error {
 public:
  HostError(HostErrc errc, const std::string& message) : std::runtime_error(message), errc_(errc) {}
  HostErrc errc() const noexcept { return errc_; }

 private:
  HostErrc errc_;
};

// A plug-in code by name and number, e.g. "PF_Err_OUT_OF_MEMORY (4)".
std::string PluginErrorName(PF_Err err);

// 'text': how every message of the host and the tool quotes a name, a value
// or a file, its control characters escaped.
std::string Quoted(std::string_view text);
// `text` safe to show on a terminal and to carry in a C string: C0 controls
// (NUL among them) and DEL as \xNN, C1 controls as \u00NN, bytes that are
// not UTF-8 as \xNN; everything else as it is. Escaping twice changes
// nothing more.
std::string EscapeControls(std::string_view text);

}  // namespace render_host
