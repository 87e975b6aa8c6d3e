// Phrases for host error kinds and names for plug-in error codes.
#include "render_host/host_error.h"

namespace render_host {

// The switch has no default, so compilers that warn about unhandled enumerators point at a new
// HostErrc without a phrase. A value outside the enumerators reaches the last return.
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
  return "unknown host error";
}

// A code the switch does not list keeps the name "error" and is told apart by its number: an
// unlisted 77 gives "error (77)".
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

namespace {

// The length of the UTF-8 character that starts `text` (1 to 4), or 0 when
// it does not start with one.
size_t Utf8Length(std::string_view text) {
  // Needs non-empty text, since byte(0) is read before the size is checked. Where char is signed,
  // 0xE2 without the cast would be negative and pass for ASCII.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t n = 0;
  if (lead < 0x80) return 1;
  // Other leads leave n at 0: 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin
  // overlong forms, and 0xF5 upwards would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  if (lead >= 0xE0 && lead <= 0xEF) n = 3;
  if (lead >= 0xF0 && lead <= 0xF4) n = 4;
  if (n == 0 || text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and values beyond U+10FFFF.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
      (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90)) {
    // For example, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000.
    return 0;
  }
  return n;
}

void AppendHex(std::string& out, const char* prefix, unsigned value) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[(value >> 4) & 15];
  out += kHex[value & 15];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text.substr(i));
    // A bad byte is escaped alone and the scan resumes at the next one, so E2 82 41 becomes
    // \xe2\x82A.
    if (n == 0 || c < 0x20 || c == 0x7F) {
      AppendHex(out, "\\x", c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      AppendHex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      // A backslash is copied unchanged, so the output of one pass holds nothing that a second
      // would escape.
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Quoted(std::string_view text) { return "'" + EscapeControls(text) + "'"; }

}  // namespace render_host
