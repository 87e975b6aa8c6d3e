// The fuzz targets' entry functions. Each takes one input and returns 0;
// a fault is a crash, a sanitizer report, or an exception other than the
// documented ParseError and HostError leaving the code under test. The
// libFuzzer drivers and the regression test (which replays inputs that once
// crashed, in the normal build) call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxfuzz {

// Where Tessavane.so and Orrelin.so are; set before the first render or
// parameter input.
void SetPluginDir(std::string dir);
// Loads both plug-ins now: libFuzzer counts a module's coverage from the
// start when it is loaded before the first input.
void LoadPlugins();

int PathData(const uint8_t* data, size_t size);
int SvgMask(const uint8_t* data, size_t size);
int JsonMask(const uint8_t* data, size_t size);
int JobFile(const uint8_t* data, size_t size);
int ParamValue(const uint8_t* data, size_t size);
int RenderTessavane(const uint8_t* data, size_t size);
int RenderOrrelin(const uint8_t* data, size_t size);

// A broken promise that no sanitizer sees: prints `what` and aborts.
[[noreturn]] void Fail(const std::string& what);

// By target name ("path_data", ...), or null.
using EntryFunc = int (*)(const uint8_t*, size_t);
EntryFunc EntryByName(const std::string& name);

}  // namespace fxfuzz
