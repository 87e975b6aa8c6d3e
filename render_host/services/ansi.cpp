// The C library's strcpy, sprintf, cos and sin, in utils.ansi and in the
// "PF ANSI Suite". They are counted but never failed.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

// Wraps four C library functions twice, under separate service names, so that the accounting tells
// the utility callbacks from the suite. The string functions count through StartCall each time,
// while sine and cosine first try the cheap per-thread tally.
void Note(ServiceName service) noexcept { StartCall(Current(), service); }

char* UtilStrcpy(char* dst, const char* src) {
  Note("ansi.strcpy");
  return std::strcpy(dst, src);
}

int UtilSprintf(char* dst, const char* format, ...) {
  Note("ansi.sprintf");
  // Variable arguments cannot be passed on to sprintf itself, hence the va_list and vsprintf.
  va_list args;
  va_start(args, format);
  const int n = std::vsprintf(dst, format, args);
  va_end(args);
  return n;
}

double UtilCos(double v) {
  // A true result means the call is already tallied, so CountHot runs only otherwise and nothing
  // is counted twice. The code pointer is null because this signature cannot report an error.
  if (!TallyHot(Hot::kAnsiCos)) CountHot(Current(), Hot::kAnsiCos, nullptr);
  return std::cos(v);
}

double UtilSin(double v) {
  if (!TallyHot(Hot::kAnsiSin)) CountHot(Current(), Hot::kAnsiSin, nullptr);
  return std::sin(v);
}

char* SuiteStrcpy(char* dst, const char* src) {
  Note("suite.strcpy");
  return std::strcpy(dst, src);
}

int SuiteSprintf(char* dst, const char* format, ...) {
  Note("suite.sprintf");
  va_list args;
  va_start(args, format);
  const int n = std::vsprintf(dst, format, args);
  va_end(args);
  return n;
}

double SuiteCos(double v) {
  if (!TallyHot(Hot::kSuiteCos)) CountHot(Current(), Hot::kSuiteCos, nullptr);
  return std::cos(v);
}

double SuiteSin(double v) {
  if (!TallyHot(Hot::kSuiteSin)) CountHot(Current(), Hot::kSuiteSin, nullptr);
  return std::sin(v);
}

// Filled by position: the suite starts with sprintf, the callbacks below with strcpy. Swapping
// cosine and sine would still compile.
const PF_ANSISuite1 kAnsiSuite = {SuiteSprintf, SuiteStrcpy, SuiteCos, SuiteSin};

}  // namespace

const PF_ANSISuite1* AnsiSuite() noexcept { return &kAnsiSuite; }

PF_ANSICallbacks AnsiCallbacks() noexcept {
  return PF_ANSICallbacks{UtilStrcpy, UtilSprintf, UtilCos, UtilSin};
}

}  // namespace render_host::services
