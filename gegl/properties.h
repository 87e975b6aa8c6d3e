// The effect's parameters as GEGL properties, read from what the plug-in
// registers, and property values turned into the value text the tool's
// parser takes, so that a render through GEGL gets exactly the values
// `fxhost render` gives the same settings.
//
//   float slider  double: the slider's range as the UI range, the valid
//                 range as the limits, the registered default
//   angle         double in degrees
//   point         two doubles, NAME-x and NAME-y, in the layer's pixels;
//                 kPointDefault (the default) on either axis is the
//                 registered percentage of the layer on that axis
//   popup         an enum whose values are the choices (nicks lower-cased,
//                 blanks as '-': "mirrored-tile", "3x3")
//   checkbox      boolean
//   path          SVG path data in the layer's pixels, whose first subpath
//                 is the mask; empty is none
//   layer         the "Map Layer" is the aux input (none connected: the
//                 registered default); other layers take no property
// Property names are the parameter names lower-cased with blanks as '-'
// ("displacement-amount"); the group a parameter sits in is its `group`.
#pragma once

#include <string>
#include <vector>

#include "render_host/effect_instance.h"

namespace gegl {

enum class PropertyKind { kFloat, kAngle, kPointX, kPointY, kPopup, kCheckbox, kPath };

// The parameter the aux input feeds.
inline constexpr const char* kMapLayerName = "Map Layer";
// A point axis at this value takes the registered percentage.
inline constexpr double kPointDefault = -1.0;
// Points and angles must fit the host's 16.16 fixed point.
inline constexpr double kFixedLimit = 32767.0;

struct Property {
  render_host::ParamInfo info;  // as the effect registered it
  PropertyKind kind = PropertyKind::kFloat;
  std::string name;                         // "displacement-amount", "offset-x"
  std::string nick;                         // "Displacement Amount", "Offset X"
  std::string blurb;                        // what it is, its unit and default
  std::string group;                        // the registered group it sits in, or empty
  double minimum = 0.0, maximum = 0.0;      // limits
  double uiMinimum = 0.0, uiMaximum = 0.0;  // the slider
  double defaultNumber = 0.0;               // float, angle, point axis, checkbox
  int defaultChoice = 0;                    // popups, from 0
  int digits = 2;                           // shown after the point
  std::vector<std::string> choiceNicks;     // popups, by choice
};

// "Smooth Map Layer" -> "smooth-map-layer".
std::string PropertyName(const std::string& paramName);

// In the effect's order: the input layer, the map layer, other layers and
// group markers take none; a point takes two.
std::vector<Property> PropertiesOf(const std::vector<render_host::ParamInfo>& params);

// The value text of a number property's value for the tool's parser (not
// for points, paths or layers). Throws std::invalid_argument for NaN.
std::string NumberValueText(const Property& property, double value);
// "X,Y" in pixels, an axis at kPointDefault as its registered percentage
// of `width` or `height` ("50%,50%" when both are).
std::string PointValueText(const Property& xProperty, double x, double y, int width, int height);

}  // namespace gegl
