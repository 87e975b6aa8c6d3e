// How the tool reports trouble: every failure is an exception carrying the
// exit code (2 for usage, 1 for failures while rendering) and a message that
// names the file, parameter or option concerned; main() prints it on stderr.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "render_host/host_error.h"

namespace core {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Interrupted runs exit with 128 + the signal's number, as a shell reports
// them: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP (signals.h).

class ToolError : public std::runtime_error {
 public:
  ToolError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

// Something wrong with what the user asked for: options, names, values.
inline ToolError UsageError(const std::string& message) { return ToolError(kExitUsage, message); }
// Something that went wrong while doing it: files, modules, the plug-in.
inline ToolError Failure(const std::string& message) { return ToolError(kExitFailure, message); }

// 'text' in quotes, for file names and values inside messages.
using render_host::Quoted;

// `text` as one line: its lines trimmed, empty and repeated ones dropped,
// the first (up to three, while short) joined by "; " and the rest counted
// ("; and 4 more").
std::string OneLine(const std::string& text);

// Prints "fxhost: <message>" on stderr, on one line (OneLine).
void PrintError(const std::string& message);
void PrintWarning(const std::string& message);

// What a caught exception says and the exit code it stands for: ToolError
// by its code, parse errors of command-line text as usage, render-host
// errors by their kind, everything else a failure.
struct ErrorReport {
  int exitCode = kExitFailure;
  std::string message;
};
ErrorReport DescribeError(const std::exception_ptr& error);

// Runs `body` and turns every exception into a message on stderr and an exit
// code: ToolError by its code, parse errors of command-line text as usage,
// render-host errors by their kind.
int RunReportingErrors(const std::function<int()>& body);

}  // namespace core
