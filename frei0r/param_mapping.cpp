// frei0r parameter descriptions and values in the tool's terms.
#include "frei0r/param_mapping.h"

#include <cmath>
#include <stdexcept>

#include "core/text.h"
#include "frei0r/frei0r_api.h"
#include "plugin_api/support/fixed_point.h"

namespace frei0r {
namespace {

using core::FormatNumber;

// Whole numbers without an exponent, for people; others in the shortest
// form that reads back exactly.
std::string Shown(double v) {
  // The size test comes first because converting a double beyond the range of long long is
  // undefined; below 1e15 whole doubles are exact. 200.0 gives "200", while 0.5 goes to
  // FormatNumber.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) return std::to_string(static_cast<long long>(v));
  return FormatNumber(v);
}

// Where 0 and 1 fall on a float slider; a slider of no width maps every value
// onto its one point.
double SliderValue(const PF_FloatSliderDef& f, double fraction) {
  // The fraction is not limited here: on a slider from 0 to 1000, 0.2 gives 200 and 1.5 gives
  // 1500.
  const double low = f.slider_min, high = f.slider_max;
  return low + fraction * (high - low);
}

double SliderFraction(const PF_FloatSliderDef& f) {
  const double low = f.slider_min, high = f.slider_max;
  // The inverse of SliderValue. A default outside the slider's range gives a fraction outside
  // 0..1, and a slider of no width gives 0 instead of dividing by zero.
  return high != low ? (f.value - low) / (high - low) : 0.0;
}

std::string ChoiceText(const std::vector<std::string>& choices) {
  std::string text;
  const size_t n = choices.size();
  for (size_t k = 0; k < n; ++k) {
    // Three choices stand at 0, 0.5 and 1, the same spacing NumberValueText uses to find the
    // nearest; a single one stands at 0.
    const double at = n > 1 ? static_cast<double>(k) / static_cast<double>(n - 1) : 0.0;
    text += (k ? ", " : "") + FormatNumber(at) + " " + choices[k];
  }
  return text;
}

void CheckFinite(const BridgeParam& param, double value) {
  // Without this check a NaN would quietly switch a checkbox off or pick a popup's first choice.
  if (!std::isfinite(value)) {
    throw std::invalid_argument("parameter " + core::Quoted(param.info.name) + ": " +
                                FormatNumber(value) + " is not a finite number");
  }
}

}  // namespace

std::vector<BridgeParam> BridgeParams(const std::vector<render_host::ParamInfo>& params,
                                      const std::string& omitLayer) {
  std::vector<BridgeParam> bridged;
  for (const render_host::ParamInfo& info : params) {
    // Hosts address parameters by their place in the returned list, so each entry left out makes
    // that place differ from info.index.
    if (info.index == 0) continue;
    BridgeParam p;
    p.info = info;
    const PF_ParamDef& d = info.def;
    switch (info.type) {
      case PF_Param_FLOAT_SLIDER: {
        const PF_FloatSliderDef& f = d.u.floatSlider;
        p.kind = ParamKind::kFloat;
        p.frei0rType = F0R_PARAM_DOUBLE;
        p.defaultNumber = SliderFraction(f);
        p.explanation = "0..1 is " + Shown(f.slider_min) + " to " + Shown(f.slider_max) +
                        ", beyond it up to " + Shown(f.valid_min) + " to " + Shown(f.valid_max) +
                        " (default " + Shown(f.value) + ")";
        break;
      }
      case PF_Param_ANGLE:
        p.kind = ParamKind::kAngle;
        p.frei0rType = F0R_PARAM_DOUBLE;
        // The registered default is in degrees: 90 becomes 0.25, and NumberValueText multiplies by
        // 360 to go back.
        p.defaultNumber = plugin_api::DoubleFromFixed(d.u.angle.value) / 360.0;
        p.explanation = "angle, one turn per 1.0 (0.25 is 90 degrees)";
        break;
      case PF_Param_POINT:
        p.kind = ParamKind::kPoint;
        p.frei0rType = F0R_PARAM_POSITION;
        // Point defaults are registered as percentages of the frame, so 50 becomes 0.5.
        p.defaultX = plugin_api::DoubleFromFixed(d.u.point.x_dephault) / 100.0;
        p.defaultY = plugin_api::DoubleFromFixed(d.u.point.y_dephault) / 100.0;
        p.explanation = "point, as fractions of the frame's width and height";
        break;
      case PF_Param_POPUP:
        p.kind = ParamKind::kPopup;
        p.frei0rType = F0R_PARAM_DOUBLE;
        // Popup values count from 1: value 2 of 3 choices gives (2 - 1) / (3 - 1) = 0.5. With
        // fewer than two choices the divisor would not be positive.
        p.defaultNumber = info.choices.size() > 1 ? static_cast<double>(d.u.popup.value - 1) /
                                                        static_cast<double>(info.choices.size() - 1)
                                                  : 0.0;
        p.explanation = "choice, the nearest of " + ChoiceText(info.choices);
        break;
      case PF_Param_CHECKBOX:
        p.kind = ParamKind::kCheckbox;
        p.frei0rType = F0R_PARAM_BOOL;
        p.defaultNumber = d.u.checkbox.value ? 1.0 : 0.0;
        p.explanation = "on or off";
        break;
      case PF_Param_LAYER:
        // This continues the loop over the parameters, so the entry is dropped before it reaches
        // push_back.
        if (info.name == omitLayer) continue;
        p.kind = ParamKind::kLayer;
        p.frei0rType = F0R_PARAM_STRING;
        p.defaultText = d.u.layer.dephault == PF_LayerDefault_MYSELF ? "self" : "none";
        p.explanation = "an image file, self (the frame itself) or none (also empty)";
        break;
      case PF_Param_PATH:
        p.kind = ParamKind::kPath;
        p.frei0rType = F0R_PARAM_STRING;
        p.explanation = "SVG path data in the frame's pixels (its first subpath); empty for none";
        break;
      default:
        continue;  // group markers take no value
    }
    bridged.push_back(std::move(p));
  }
  return bridged;
}

std::string NumberValueText(const BridgeParam& param, double value, std::string* clamped) {
  CheckFinite(param, value);
  const PF_ParamDef& d = param.info.def;
  // The comparison is exact on purpose: only the very double computed in BridgeParams stands for
  // the default, and a neighbouring value takes the ordinary conversion.
  const bool isDefault = value == param.defaultNumber;
  switch (param.kind) {
    case ParamKind::kFloat: {
      const PF_FloatSliderDef& f = d.u.floatSlider;
      const double onSlider = isDefault ? f.value : SliderValue(f, value);
      // A finite result is returned even when it lies outside the valid range: 200 on a slider
      // from 0 to 1000 gives "200000". Clamping that is left to whoever takes the text.
      if (std::isfinite(onSlider)) return Shown(onSlider);
      // Reached only when the multiplication overflows, as with 1e308 on a slider from 0 to 1000;
      // the sign of the infinity tells which limit is nearer.
      std::string limit = Shown(onSlider > 0 ? f.valid_max : f.valid_min);
      // The message is written in this case alone and the string is otherwise left untouched, so a
      // caller should pass it empty.
      if (clamped != nullptr) {
        *clamped = "parameter " + core::Quoted(param.info.name) + ": " + FormatNumber(value) +
                   " is beyond the range of numbers on its slider (0..1 is " + Shown(f.slider_min) +
                   " to " + Shown(f.slider_max) + "); clamped to " + limit;
      }
      return limit;
    }
    case ParamKind::kAngle:
      // Turns are not wrapped: 0.25 gives 90 degrees and 1.5 gives 540.
      return FormatNumber(isDefault ? plugin_api::DoubleFromFixed(d.u.angle.value) : value * 360.0);
    case ParamKind::kPopup: {
      const size_t n = param.info.choices.size();
      if (n <= 1) return "1";
      const double nearest = std::round(value * static_cast<double>(n - 1));
      // Limited while still a double, since converting a huge value to int would be undefined.
      // With 3 choices, 0.45 gives 0.9, rounds to 1 and returns "2", the choice's number counted
      // from 1.
      const double k = std::fmin(std::fmax(nearest, 0.0), static_cast<double>(n - 1));
      return std::to_string(static_cast<int>(k) + 1);
    }
    case ParamKind::kCheckbox:
      return value >= 0.5 ? "on" : "off";
    default:
      // Points, layers and paths end here; this marks a mistake in the calling code, not a bad
      // value from a host.
      throw std::logic_error("parameter " + core::Quoted(param.info.name) + " takes no number");
  }
}

std::string PointValueText(const BridgeParam& param, double x, double y, int width, int height) {
  CheckFinite(param, x);
  CheckFinite(param, y);
  // Neither rounded nor limited to the frame: 0.25 and 0.75 of 640 x 360 give "160,270", and
  // fractions outside 0..1 give points outside it.
  return FormatNumber(x * width) + "," + FormatNumber(y * height);
}

}  // namespace frei0r
