// SVG path data ("M 10 20 C 30 5 50 40 60 20 Z") as mask shapes.
//
// Every command of SVG path data, absolute and relative, with implicit
// repeated argument groups. Lines and quadratics become the cubics that
// trace them exactly; elliptical arcs become cubics of at most 90 degrees
// each. Each subpath is one shape; Z closes it, and a closing point on the
// first vertex is merged into it. A subpath of a lone moveto is no shape, as
// SVG draws nothing for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render_host/mask.h"

namespace core {

// Throws ParseError(source, byte position, problem) at the first fault.
// Empty (or blank) data gives no shapes.
std::vector<render_host::MaskShape> ParseSvgPathData(std::string_view d,
                                                     const std::string& source = "path data");

}  // namespace core
