// The basic suite: how plug-ins acquire the host's other suites by name.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SPErr;
enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214e46 /* '!S!N' */ };

typedef struct SPBasicSuite {
  // On success *suite points at the suite's function table. Each successful
  // acquisition is matched by one release. [command-thread]
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

#ifdef __cplusplus
}
#endif
