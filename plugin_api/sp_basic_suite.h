// The basic suite: how plug-ins acquire the host's other suites by name.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SPErr;
enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214e46 /* '!S!N' */ };

typedef struct SPBasicSuite {
  // The suite of that exact name and version.
  //   post: *suite points at the suite's function table, valid until the
  //     matching release; each successful acquisition is released once.
  //   returns: kSPNoError; kSPSuiteNotFoundError for an unknown name or
  //     version, a null `suite` or a suite the host withholds (*suite then
  //     null).
  // [command-thread]
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  // returns: kSPNoError; kSPSuiteNotFoundError when the suite is not held.
  // [command-thread]
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

#ifdef __cplusplus
}
#endif
