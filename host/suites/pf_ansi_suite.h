// "PF ANSI Suite": the C library's text and maths functions.
#pragma once

#include "../pf_data_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

// [any-thread]
typedef struct PF_ANSISuite1 {
  int (*sprintf)(char* dst, const char* format, ...);
  char* (*strcpy)(char* dst, const char* src);
  double (*cos)(double radians);
  double (*sin)(double radians);
} PF_ANSISuite1;

#ifdef __cplusplus
}
#endif
