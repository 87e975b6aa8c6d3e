/*
 * Turns exceptions into one-line messages on stderr and exit codes. RunReportingErrors() wraps a
 * command's body, and its handlers pass the text to PrintError(), which flattens it through
 * OneLine().
 */
#include "fxhost/messages.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "fxhost/core/parse_error.h"
#include "render_host/host_error.h"

namespace fxhost {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Trims each line, drops blank and repeated ones and joins the rest: "a\r\n b \na" becomes "a; b".
std::string OneLine(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With start equal to the size, the pass sees an empty line and sets start past the end, which
  // ends the loop even for empty text.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t");
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  // Up to three lines while short; a reader's list of failed strips shows
  // its first.
  constexpr size_t kShown = 3, kLong = 200;
  std::string joined;
  size_t shown = 0;
  for (; shown < lines.size() && shown < kShown; ++shown) {
    // The first line is shown whatever its length. Lines of 150 and 60 characters exceed 200
    // together, so the second is only counted, as "; and 1 more".
    if (shown > 0 && joined.size() + lines[shown].size() > kLong) break;
    joined += (shown ? "; " : "") + lines[shown];
  }
  if (shown < lines.size()) joined += "; and " + std::to_string(lines.size() - shown) + " more";
  return joined;
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "fxhost: %s\n", OneLine(message).c_str());
  std::fflush(stderr);
}

void PrintWarning(const std::string& message) {
  std::fprintf(stderr, "fxhost: warning: %s\n", OneLine(message).c_str());
  std::fflush(stderr);
}

namespace {

// Errors about what the user asked for are usage errors; the rest happened
// while loading or rendering.
int ExitCodeOf(fx::HostErrc errc) {
  switch (errc) {
    case fx::HostErrc::kUnknownParameter:
    case fx::HostErrc::kWrongParameterType:
    case fx::HostErrc::kBadValue:
    case fx::HostErrc::kBadMask:
      return kExitUsage;
    // A HostErrc value not listed above counts as a failure, so a new code for bad user input
    // needs its own case.
    default:
      return kExitFailure;
  }
}

}  // namespace

// The std::exception handler has to stay last, since it would also catch bad_alloc and hide the
// advice on memory. Anything thrown that matches no handler passes through to the caller.
int RunReportingErrors(const std::function<int()>& body) {
  try {
    return body();
  } catch (const ToolError& e) {
    PrintError(e.what());
    return e.exitCode();
  } catch (const fxcli::ParseError& e) {
    PrintError(e.what());
    return kExitUsage;
  } catch (const fx::HostError& e) {
    PrintError(e.what());
    return ExitCodeOf(e.errc());
  } catch (const std::bad_alloc&) {
    PrintError(
        "out of memory (--max-pixels bounds the images read; a smaller one, or fewer "
        "--threads, needs less)");
    return kExitFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}

}  // namespace fxhost
