#include "fxhost/messages.h"

#include <cstdio>
#include <exception>
#include <new>

#include "fxhost/core/parse_error.h"
#include "render_host/host_error.h"

namespace fxhost {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void PrintError(const std::string& message) {
  std::fprintf(stderr, "fxhost: %s\n", message.c_str());
  std::fflush(stderr);
}

void PrintWarning(const std::string& message) {
  std::fprintf(stderr, "fxhost: warning: %s\n", message.c_str());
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
    default:
      return kExitFailure;
  }
}

}  // namespace

ErrorReport DescribeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ToolError& e) {
    return {e.exitCode(), e.what()};
  } catch (const fxcli::ParseError& e) {
    return {kExitUsage, e.what()};
  } catch (const fx::HostError& e) {
    return {ExitCodeOf(e.errc()), e.what()};
  } catch (const std::bad_alloc&) {
    return {kExitFailure, "out of memory"};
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

}  // namespace fxhost
