// Phrases for host error kinds and names for plug-in error codes.
#include "render_host/host_error.h"

namespace render_host {

// Supplies the text for host messages: a phrase per error kind, a name with number for a plug-in
// code, and quoting for names and values. The phrases are string literals, so callers may keep the
// pointer; the other two functions build new strings.
const char* HostStrError(HostErrc errc) noexcept {
  switch (errc) {
    case HostErrc::kModuleNotFound:
      return "module file not found";
    case HostErrc::kNotAModule:
      return "not a loadable module";
    case HostErrc::kNoEntryPoint:
      return "module has no EntryPointFunc";
    case HostErrc::kBadParamRegistration:
      return "invalid parameter registration";
    case HostErrc::kUnknownParameter:
      return "unknown parameter";
    case HostErrc::kWrongParameterType:
      return "wrong parameter type";
    case HostErrc::kBadValue:
      return "invalid value";
    case HostErrc::kBadWorld:
      return "invalid world size";
    case HostErrc::kBadMask:
      return "invalid mask";
    case HostErrc::kPluginError:
      return "plug-in returned an error";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // warn when a new kind has no phrase.
  return "unknown host error";
}

std::string PluginErrorName(PF_Err err) {
  const char* name = "error";
  switch (err) {
    case PF_Err_NONE:
      name = "PF_Err_NONE";
      break;
    case PF_Err_OUT_OF_MEMORY:
      name = "PF_Err_OUT_OF_MEMORY";
      break;
    case PF_Err_INVALID_INDEX:
      name = "PF_Err_INVALID_INDEX";
      break;
    case PF_Err_BAD_CALLBACK_PARAM:
      name = "PF_Err_BAD_CALLBACK_PARAM";
      break;
    case PF_Interrupt_CANCEL:
      name = "PF_Interrupt_CANCEL";
      break;
    // An unlisted code keeps the name "error", and the number is still appended, so 99 becomes
    // "error (99)".
    default:
      break;
  }
  // Built with += : GCC 12 warns falsely (-Wrestrict) on chained operator+.
  std::string text = name;
  text += " (";
  text += std::to_string(err);
  text += ')';
  return text;
}

std::string Quoted(std::string_view text) {
  std::string out;
  // The extra 2 is for the quotes, so the appends need no second allocation.
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

}  // namespace render_host
