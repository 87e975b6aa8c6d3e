// `fxhost render` over many stills in one run: -i a folder or a glob of
// image files, -o a folder or a {name} pattern; each still rendered as one
// `fxhost render` of it would, several at once.
//
// The run, in order: the selection (sorted, regular files only), each
// still's output, every check that needs no pixels (usage errors, exit 2,
// before anything renders), then the stills through a few workers, each
// with an effect instance of its own. A still that fails is reported on
// stderr by its file and the problem, in the words of a render of that
// still alone, and the others go on; the summary line counts them, and the
// exit status is 1 when any failed.
#pragma once

#include <string>

#include "cli/commands.h"
#include "core/render_settings.h"

namespace cli {

// The most stills held at once (read, rendering or being written): it
// bounds the memory, and is the number of temporary files that a second
// Ctrl-C still removes.
constexpr int kMaxStillsAtOnce = 16;

// Whether `input` selects many stills: an existing folder, or a glob ('*',
// '?', '[...]') that is not itself the name of a file.
bool SelectsManyStills(const std::string& input);

// The output of a run of one input, named as many stills name theirs: in
// a folder named with a final '/' (made when its parent is there) the
// input's file name; a {name} pattern with the input's name without its
// extension. Any other output, and standard streams, as given.
std::string OutputNamedByInput(const std::string& output, const std::string& input);

// Renders the stills of `settings` (which SelectsManyStills picked); the
// exit code.
int RenderStills(const RenderOptions& options, const core::RenderSettings& settings);

}  // namespace cli
