// GEGL properties from the effect's registered parameters.
#include "gegl/properties.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "core/text.h"
#include "plugin_api/support/fixed_point.h"

namespace gegl {
namespace {

// Lower-cased, each run of other characters one '-', none at either end.
std::string Dashed(const std::string& text) {
  std::string out;
  // A separator is only remembered here and written once another letter or digit follows, so
  // trailing ones vanish; the check on `out` drops leading ones. " Max. Shift (px)" becomes
  // "max-shift-px".
  bool dash = false;
  // The unsigned type matters: std::isalnum is undefined for the negative values a plain char can
  // hold.
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      if (dash && !out.empty()) out += '-';
      out += static_cast<char>(std::tolower(c));
      dash = false;
    } else {
      dash = true;
    }
  }
  return out;
}

std::string Shown(double v) { return core::FormatNumber(v); }

}  // namespace

std::string PropertyName(const std::string& paramName) {
  // "3D Depth" becomes "3d-depth" and then "p-3d-depth"; a name with no letters or digits becomes
  // "p-".
  const std::string name = Dashed(paramName);
  // GObject property names begin with a letter.
  return name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])) ? "p-" + name : name;
}

// The order of the result is a contract: ClassInit numbers the GObject properties by position plus
// one, and ApplyValues expects a point's Y right after its X.
std::vector<Property> PropertiesOf(const std::vector<render_host::ParamInfo>& params) {
  std::vector<Property> properties;
  std::vector<std::string> groups;  // open group starts, innermost last
  for (const render_host::ParamInfo& info : params) {
    if (info.type == PF_Param_GROUP_START) {
      groups.push_back(info.name);
      continue;
    }
    if (info.type == PF_Param_GROUP_END) {
      // An end without a start is ignored. After an inner group closes, later parameters belong to
      // the enclosing one again.
      if (!groups.empty()) groups.pop_back();
      continue;
    }
    // Layers come through GEGL's pads rather than properties: LoadCatalog looks up the map layer
    // in the parameter list itself.
    if (info.index == 0 || info.type == PF_Param_LAYER) continue;
    Property p;
    // The whole parameter is copied because the value texts are later made from it: PointValueText
    // reads the registered percentages, and LoadCatalog the popup's choices.
    p.info = info;
    p.name = PropertyName(info.name);
    p.nick = info.name;
    p.group = groups.empty() ? "" : groups.back();
    const PF_ParamDef& d = info.def;
    switch (info.type) {
      case PF_Param_FLOAT_SLIDER: {
        const PF_FloatSliderDef& f = d.u.floatSlider;
        p.kind = PropertyKind::kFloat;
        p.minimum = f.valid_min;
        p.maximum = f.valid_max;
        p.uiMinimum = f.slider_min;
        p.uiMaximum = f.slider_max;
        p.defaultNumber = f.value;
        p.digits = f.precision;
        p.blurb = info.name + ": the slider runs " + Shown(f.slider_min) + " to " +
                  Shown(f.slider_max) + ", the value may go " + Shown(f.valid_min) + " to " +
                  Shown(f.valid_max) + " (default " + Shown(f.value) + ")";
        break;
      }
      case PF_Param_ANGLE:
        p.kind = PropertyKind::kAngle;
        p.minimum = -kFixedLimit;
        p.maximum = kFixedLimit;
        // The slider covers one turn, but a value may go beyond it up to kFixedLimit.
        p.uiMinimum = -180.0;
        p.uiMaximum = 180.0;
        p.defaultNumber = plugin_api::DoubleFromFixed(d.u.angle.value);
        p.blurb = info.name + ", in degrees";
        break;
      case PF_Param_POINT:
        // One point parameter becomes two number properties. Both copies carry the same `info`, so
        // the X property alone is enough for PointValueText to find both defaults.
        for (const PropertyKind axis : {PropertyKind::kPointX, PropertyKind::kPointY}) {
          const bool x = axis == PropertyKind::kPointX;
          Property a = p;
          a.kind = axis;
          a.name = p.name + (x ? "-x" : "-y");
          a.nick = info.name + (x ? " X" : " Y");
          a.minimum = -kFixedLimit;
          a.maximum = kFixedLimit;
          a.uiMinimum = 0.0;
          a.uiMaximum = 4096.0;
          // The registered default is a percentage of a layer whose size is unknown here, so a
          // marker value stands for it until PointValueText is given the width and height.
          a.defaultNumber = kPointDefault;
          const double percent =
              plugin_api::DoubleFromFixed(x ? d.u.point.x_dephault : d.u.point.y_dephault);
          a.blurb = info.name + " " + (x ? "X" : "Y") + ", in pixels of the layer; " +
                    Shown(kPointDefault) + " (the default) is " + Shown(percent) + "% of its " +
                    (x ? "width" : "height");
          properties.push_back(std::move(a));
        }
        // Both axes are already in the list; going on to the push after the switch would add a
        // third, unsplit property.
        continue;
      case PF_Param_POPUP:
        p.kind = PropertyKind::kPopup;
        // The effect counts choices from 1, the GEGL enum from 0: a registered 2 is stored as 1,
        // and NumberValueText turns it back into "2".
        p.defaultChoice = d.u.popup.value - 1;
        // One nick per choice in the same order, as LoadCatalog pairs nicks and choices by index.
        for (const std::string& choice : info.choices) p.choiceNicks.push_back(Dashed(choice));
        p.blurb = info.name + " (default " +
                  (p.defaultChoice >= 0 && p.defaultChoice < static_cast<int>(info.choices.size())
                       ? info.choices[static_cast<size_t>(p.defaultChoice)]
                       : std::string("none")) +
                  ")";
        break;
      case PF_Param_CHECKBOX:
        p.kind = PropertyKind::kCheckbox;
        p.defaultNumber = d.u.checkbox.value ? 1.0 : 0.0;
        p.blurb = info.name + ", on or off";
        break;
      case PF_Param_PATH:
        p.kind = PropertyKind::kPath;
        p.blurb =
            info.name + ": SVG path data in the layer's pixels (its first subpath); empty for none";
        break;
      default:
        // Other parameter types get no property, so ApplyValues never sets them.
        continue;
    }
    properties.push_back(std::move(p));
  }
  return properties;
}

std::string NumberValueText(const Property& property, double value) {
  // Checked before the switch so that no kind can pass it on. During a render the exception ends
  // in Runner::Process, which warns and copies the input.
  if (std::isnan(value)) {
    throw std::invalid_argument("property " + core::Quoted(property.name) + " is not a number");
  }
  switch (property.kind) {
    case PropertyKind::kFloat:
    case PropertyKind::kAngle:
      return core::FormatNumber(value);
    case PropertyKind::kPopup:
      return std::to_string(static_cast<long long>(value) + 1);
    case PropertyKind::kCheckbox:
      return value != 0.0 ? "on" : "off";
    default:
      // Paths and points have their own branches in ApplyValues, so coming here is a programming
      // error, not bad user input.
      throw std::logic_error("property " + core::Quoted(property.name) + " takes no number");
  }
}

std::string PointValueText(const Property& xProperty, double x, double y, int width, int height) {
  const PF_PointDef& d = xProperty.info.def.u.point;
  const double xPercent = plugin_api::DoubleFromFixed(d.x_dephault);
  const double yPercent = plugin_api::DoubleFromFixed(d.y_dephault);
  // Exact comparison is enough because an untouched property holds this very constant. Each axis
  // is tested by itself, and setting the constant explicitly also selects the default.
  const bool xDefault = x == kPointDefault, yDefault = y == kPointDefault;
  // Both at the default: the percentages themselves, worked out by the host
  // as a registered default is.
  if (xDefault && yDefault) return Shown(xPercent) + "%," + Shown(yPercent) + "%";
  // With only one axis set, the other's percentage must become pixels so that both share a unit:
  // 50% of a width of 1920 gives 960, and the given y is kept.
  if (xDefault) x = xPercent * width / 100.0;
  if (yDefault) y = yPercent * height / 100.0;
  return Shown(x) + "," + Shown(y);
}

}  // namespace gegl
