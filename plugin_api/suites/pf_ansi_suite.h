// "PF ANSI Suite": the C library's text and maths functions.
#pragma once

#include "../pf_data_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

// The C library's functions; they never fail. sprintf and strcpy have no
// bound: the caller's buffer must hold the result. [any-thread]
typedef struct PF_ANSISuite1 {
  int (*sprintf)(char* dst, const char* format, ...);
  char* (*strcpy)(char* dst, const char* src);
  double (*cos)(double radians);
  double (*sin)(double radians);
} PF_ANSISuite1;

#ifdef __cplusplus
}
#endif
