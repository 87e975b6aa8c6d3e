// Keeps the image libraries' own chatter off stderr. libpng prints
// "libpng error: ..." itself before OpenImageIO reports the same failure,
// which would give a refusal two lines, one without the tool's prefix.
#pragma once

namespace media {

// Makes `stderr` an unbuffered stream onto file descriptor 2 that drops
// libpng's own error and warning lines and passes everything else on at
// once. Writes straight to descriptor 2 (the sanitizers' reports) are not
// touched. Call once, at the start of main().
void FilterLibraryMessages();

}  // namespace media
