/*
 * Turns exceptions into an exit code and one line on stderr. RunReportingErrors runs the body and
 * passes whatever it throws to DescribeError, which picks code and text by the exception's type,
 * and PrintError writes the text. Messages are first flattened by OneLine and then passed through
 * EscapeControls, as are warnings. No state is kept between calls.
 */
#include "core/messages.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "core/parse_error.h"
#include "render_host/host_error.h"

namespace core {

std::string OneLine(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The last line ends at text.size(), which moves `start` one past it and ends the loop. "\r\n"
  // yields an empty line in between, dropped below.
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
    // The first line is shown whatever its length; later ones only while the total stays within
    // kLong. Five different short lines give "a; b; c; and 2 more".
    if (shown > 0 && joined.size() + lines[shown].size() > kLong) break;
    joined += (shown ? "; " : "") + lines[shown];
  }
  if (shown < lines.size()) joined += "; and " + std::to_string(lines.size() - shown) + " more";
  return joined;
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "fxhost: %s\n", render_host::EscapeControls(OneLine(message)).c_str());
  std::fflush(stderr);
}

void PrintWarning(const std::string& message) {
  std::fprintf(stderr, "fxhost: warning: %s\n",
               render_host::EscapeControls(OneLine(message)).c_str());
  std::fflush(stderr);
}

namespace {

// Errors about what the user asked for are usage errors; the rest happened
// while loading or rendering.
int ExitCodeOf(render_host::HostErrc errc) {
  // Kinds not listed, including ones added later, count as failures.
  switch (errc) {
    case render_host::HostErrc::kUnknownParameter:
    case render_host::HostErrc::kWrongParameterType:
    case render_host::HostErrc::kBadValue:
    case render_host::HostErrc::kBadMask:
      return kExitUsage;
    default:
      return kExitFailure;
  }
}

}  // namespace

ErrorReport DescribeError(const std::exception_ptr& error) {
  // Rethrowing lets the handlers sort by type, so the specific ones must stay above
  // std::exception. `error` must not be null, as std::rethrow_exception requires.
  try {
    std::rethrow_exception(error);
  } catch (const ToolError& e) {
    return {e.exitCode(), e.what()};
  } catch (const core::ParseError& e) {
    return {kExitUsage, e.what()};
  } catch (const render_host::HostError& e) {
    return {ExitCodeOf(e.errc()), e.what()};
  } catch (const std::bad_alloc&) {
    return {kExitFailure,
            "out of memory (--max-pixels bounds the images read; a smaller one, or fewer "
            "--threads, needs less)"};
  } catch (const std::exception& e) {
    return {kExitFailure, e.what()};
  } catch (...) {
    return {kExitFailure, "unknown error"};
  }
}

int RunReportingErrors(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    const ErrorReport report = DescribeError(std::current_exception());
    PrintError(report.message);
    return report.exitCode;
  }
}

}  // namespace core
