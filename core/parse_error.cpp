// ParseError's message.
#include "core/parse_error.h"

#include "render_host/host_error.h"

namespace core {
namespace {

// Composes the error text from the parts that are present: "a.svg", 4 and "bad flag" give "a.svg:
// position 4: bad flag".
std::string Message(const std::string& source, size_t position, const std::string& what) {
  std::string message;
  if (!source.empty()) {
    message += source;
    message += ": ";
  }
  if (position != ParseError::kNoPosition) {
    message += "position ";
    message += std::to_string(position);
    message += ": ";
  }
  message += what;
  return message;
}

}  // namespace

// The base is initialised first, so Message reads source and what before they are moved from. Only
// the full message is escaped; problem_ keeps the text as given.
ParseError::ParseError(std::string source, size_t position, std::string what)
    : std::runtime_error(render_host::EscapeControls(Message(source, position, what))),
      source_(std::move(source)),
      position_(position),
      problem_(std::move(what)) {}

}  // namespace core
