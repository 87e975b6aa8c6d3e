// Masks from the command line and from files: SVG path data, SVG files
// (every <path> element's d) and the tool's JSON mask files (vertices with
// tangents, optionally keyframed). The JSON format is described in
// docs/fxhost_formats.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render_host/mask.h"

namespace core {

// Every <path> element's d, in document order, each path's subpaths in
// order. Transforms and styles are not applied: coordinates are taken as
// written. Throws ParseError naming the file (and the path element, with
// the position inside its d).
std::vector<render_host::MaskShape> ReadSvgMaskFile(const std::string& path);
std::vector<render_host::MaskShape> ReadSvgMasksFromString(std::string_view text,
                                                           const std::string& source);

// Keyframes given by frame number are placed at frame / fps seconds.
// Throws ParseError naming the file and the JSON pointer.
std::vector<render_host::Mask> ReadJsonMaskFile(const std::string& path, double fps);
std::vector<render_host::Mask> ReadJsonMasksFromString(std::string_view text,
                                                       const std::string& source, double fps);

// "@FILE.svg" or "@FILE.json" (by extension, case-insensitive); anything
// else is SVG path data, whose masks are static.
std::vector<render_host::Mask> LoadMasks(const std::string& maskText, double fps);

// The masks of the file `name` (.svg or .json, by its extension), read from
// `readFrom` when given (an opened descriptor's path), else from `name`;
// messages name `name`.
std::vector<render_host::Mask> ReadMaskFile(const std::string& name, double fps,
                                            const std::string& readFrom = {});

}  // namespace core
