#include "fxhost/messages.h"

#include <cstdio>
#include <exception>
#include <new>

#include "fxhost/core/parse_error.h"
#include "render_host/host_error.h"

namespace fxhost {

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
    PrintError("out of memory");
    return kExitFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}

}  // namespace fxhost
