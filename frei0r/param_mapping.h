// The effect's parameters as frei0r hosts see them, and frei0r values turned
// into the value text the tool's parser takes, so that a frame rendered
// through frei0r gets exactly the parameter values `fxhost render` gives the
// same settings.
//
//   float slider  F0R_PARAM_DOUBLE: 0..1 is the slider range, linearly;
//                 values outside 0..1 continue the line and are then clamped
//                 to the valid range
//   angle         F0R_PARAM_DOUBLE: one turn per 1.0
//   point         F0R_PARAM_POSITION: fractions of the frame's width, height
//   popup         F0R_PARAM_DOUBLE: choice k of n at (k-1)/(n-1), the
//                 nearest choice wins
//   checkbox      F0R_PARAM_BOOL: 0.5 and above is on
//   layer         F0R_PARAM_STRING: an image file, self or none (or empty)
//   path          F0R_PARAM_STRING: SVG path data in the frame's pixels,
//                 whose first subpath is the mask; empty is none
//
// A value equal to the default's frei0r form gives the registered default
// exactly, not its round trip through 0..1.
#pragma once

#include <string>
#include <vector>

#include "render_host/effect_instance.h"

namespace frei0r {

enum class ParamKind { kFloat, kAngle, kPoint, kPopup, kCheckbox, kLayer, kPath };

struct BridgeParam {
  render_host::ParamInfo info;  // as the effect registered it
  ParamKind kind = ParamKind::kFloat;
  int frei0rType = 0;                     // F0R_PARAM_*
  std::string explanation;                // shown by frei0r hosts
  double defaultNumber = 0.0;             // float, angle, popup, checkbox
  double defaultX = 0.0, defaultY = 0.0;  // point
  std::string defaultText;                // layer, path
};

// In the effect's order, without the input layer, group markers and
// `omitLayer` (the layer a mixer's second input feeds; empty for none).
std::vector<BridgeParam> BridgeParams(const std::vector<render_host::ParamInfo>& params,
                                      const std::string& omitLayer);

// The value text of a frei0r double for a float slider, angle, popup or
// checkbox. Throws std::invalid_argument naming the parameter for NaN or an
// infinity. A finite value whose place on the slider's line is beyond the
// range of numbers gives the valid limit on its side, and says so in
// `clamped` when given.
std::string NumberValueText(const BridgeParam& param, double value, std::string* clamped = nullptr);
// "X,Y" in pixels of a width x height frame; throws as NumberValueText.
std::string PointValueText(const BridgeParam& param, double x, double y, int width, int height);

}  // namespace frei0r
