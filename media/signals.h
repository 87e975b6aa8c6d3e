// SIGINT, SIGTERM and SIGHUP, and the temporary files they must not leave.
//
// The first signal only sets a flag, which is all a handler may safely do;
// the render watches it, cancels and exits with 128 + the signal's number
// (130, 143, 129) once the frame in hand is written or removed. A second
// signal does not wait: the handler removes every registered temporary file
// and the program dies of the signal.
#pragma once

namespace media {

// Installs the handlers, and ignores SIGXFSZ so that a file size limit is a
// write error (EFBIG) rather than a silent death beside a partial file.
void InstallInterruptHandler();
bool Interrupted() noexcept;
// 128 + the first signal's number; 0 when none came.
int InterruptExitCode() noexcept;
// "SIGINT", "SIGTERM", "SIGHUP" for messages.
const char* InterruptName() noexcept;

// Paths the handler removes on a second signal. Register returns a slot,
// or -1 when every slot is taken (the file is then only removed in the
// ordinary way). Async-signal-safe on the handler's side only.
int RegisterTemporary(const char* path) noexcept;
void UnregisterTemporary(int slot) noexcept;

}  // namespace media
