// Parameter values from text, by the parameter's type.
#include "core/value_parse.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "core/text.h"
#include "render_host/host_error.h"

namespace core {
namespace {

using render_host::HostErrc;
using render_host::HostError;

// The user's text in messages, cut short when it is long.
std::string Shown(std::string_view text) {
  // 61 characters become 57 plus three dots, so at most 60 are quoted.
  if (text.size() > 60) return Quoted(std::string(text.substr(0, 57)) + "...");
  return Quoted(text);
}

// The attribute matters to the callers: they dereference their optional straight after this call,
// with no else, and rely on it not returning. The reason is a phrase that continues the quoted
// text, such as "is not a number".
[[noreturn]] void BadValue(const render_host::ParamInfo& param, std::string_view text,
                           const std::string& why) {
  throw HostError(HostErrc::kBadValue,
                  "parameter " + Quoted(param.name) + ": " + Shown(text) + " " + why);
}

// Why a number was refused: NaN and infinity get their own words.
std::string NotANumber(std::string_view text) {
  const std::string lower = Lowered(Trimmed(text));
  // One sign is skipped so that -inf and +nan are recognised. The result views lower, which must
  // stay alive as long as it is used.
  const std::string_view bare = std::string_view(lower).substr(
      !lower.empty() && (lower[0] == '+' || lower[0] == '-') ? 1 : 0);
  if (bare == "nan") return "is not a number (NaN is not allowed)";
  if (bare == "inf" || bare == "infinity") return "is not a finite number";
  // Meaningful only after parsing has failed: text that is a proper decimal and was still refused,
  // such as 1e999, must have been too large.
  if (IsDecimalSyntax(bare)) return "is out of range";
  return "is not a number";
}

// Quotes and joins the choices in their own order, with no separator before the first; no choices
// give an empty text.
std::string ChoiceList(const std::vector<std::string>& choices) {
  std::string list;
  for (size_t i = 0; i < choices.size(); ++i) list += (i ? ", " : "") + Quoted(choices[i]);
  return list;
}

// The nearest multiple of 1/65536, so that the host's conversion to 16.16
// fixed point (which truncates) gives the nearest fixed value. Exact while
// the value fits fixed point; larger ones are left for the host to refuse.
double NearestFixed(double v) {
  // For 0.00001 the product is 0.65536, rounded to 1, so the result is exactly 1/65536 and
  // survives the truncation. Dividing by a power of two adds no error.
  const double scaled = std::round(v * 65536.0);
  // The limit is 2 to the power 31. 40000 scales to 2621440000 and is returned unrounded.
  return std::fabs(scaled) < 2147483648.0 ? scaled / 65536.0 : v;
}

// Must agree with the cases of ApplyParamValue. A type missing here cannot be found by name; one
// listed only here would be found and then refused as taking no value.
bool IsValueType(PF_ParamType type) {
  switch (type) {
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_POINT:
    case PF_Param_POPUP:
    case PF_Param_CHECKBOX:
    case PF_Param_LAYER:
    case PF_Param_PATH:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Adds tolerance for surrounding blanks, which ParseFiniteNumber itself refuses.
std::optional<double> ParseNumberText(std::string_view text) {
  return ParseFiniteNumber(Trimmed(text));
}

std::optional<std::pair<double, double>> ParsePointText(std::string_view text) {
  // Splitting at the first comma leaves any further comma in the second part, where it fails as a
  // number. A comma can therefore not serve as a decimal mark.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = ParseNumberText(text.substr(0, comma));
  const auto y = ParseNumberText(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::optional<std::pair<double, double>> ParsePercentPointText(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Returns the number before the sign, 50 for 50% and not 0.5. The inner parse trims again, so
  // "50 %" is accepted too.
  auto percent = [](std::string_view part) -> std::optional<double> {
    part = Trimmed(part);
    if (part.empty() || part.back() != '%') return std::nullopt;
    return ParseNumberText(part.substr(0, part.size() - 1));
  };
  const auto x = percent(text.substr(0, comma));
  const auto y = percent(text.substr(comma + 1));
  // Both parts need the percent sign, so a mix such as 50%,3 gives nothing.
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// The optional has three outcomes, so callers must test that it holds a value before reading it:
// off is a valid answer, not a failure.
std::optional<bool> ParseCheckboxText(std::string_view text) {
  const std::string v = Lowered(Trimmed(text));
  if (v == "on" || v == "true" || v == "1") return true;
  if (v == "off" || v == "false" || v == "0") return false;
  return std::nullopt;
}

std::optional<int> ParsePopupText(std::string_view text, const std::vector<std::string>& choices) {
  const std::string_view t = Trimmed(text);
  // The exact text first, then ignoring case, then a number.
  for (size_t i = 0; i < choices.size(); ++i) {
    // Positions are returned from 1. Going through all exact matches first keeps choices that
    // differ only in case apart, and a choice whose text is a number wins over that number as a
    // position.
    if (choices[i] == t) return static_cast<int>(i + 1);
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    if (EqualsIgnoringCase(choices[i], t)) return static_cast<int>(i + 1);
  }
  int n = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text must be consumed, so 2x is refused, and so is +2 because from_chars takes no
  // plus. Testing n >= 1 before the cast keeps a negative number from turning into a huge size.
  if (!t.empty() && ec == std::errc() && ptr == t.data() + t.size() && n >= 1 &&
      static_cast<size_t>(n) <= choices.size()) {
    return n;
  }
  return std::nullopt;
}

// 0 stands for no mask, from none or from a typed 0. There is no upper limit here, as the number
// of masks is known only to the caller.
std::optional<int> ParseMaskNumberText(std::string_view text) {
  const std::string_view t = Trimmed(text);
  if (EqualsIgnoringCase(t, "none")) return 0;
  int n = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || n < 0) return std::nullopt;
  return n;
}

// Counts insertions, deletions and substitutions with a single row of the usual table: after round
// i, row[j] is the distance between the first i letters of x and the first j of y. Moed against
// Mode gives 2.
size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b) {
  const std::string x = Lowered(a), y = Lowered(b);
  std::vector<size_t> row(y.size() + 1);
  // Turning an empty text into the first j letters takes j insertions.
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      // Kept before it is overwritten, because the next column needs the previous round's value as
      // its diagonal.
      const size_t above = row[j];
      // In order: drop a letter of x, insert one of y, or replace one, which is free when the
      // letters are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The result refers into params, which must outlive it. The name must match exactly, case
// included, and the first of equal names wins. The list of names and the nearest one are gathered
// on the way, in case the search ends without a match.
const render_host::ParamInfo& FindParam(const std::vector<render_host::ParamInfo>& params,
                                        std::string_view name) {
  const render_host::ParamInfo* nearest = nullptr;
  // Larger than any distance, so the first parameter that takes a value becomes the nearest.
  // Nearest stays null only if there is none.
  size_t best = SIZE_MAX;
  std::string names;
  for (const render_host::ParamInfo& p : params) {
    // The input layer (index 0) and group markers take no value.
    if (p.index == 0 || !IsValueType(p.type)) continue;
    if (p.name == name) return p;
    names += (names.empty() ? "" : ", ") + Quoted(p.name);
    const size_t d = EditDistanceIgnoringCase(name, p.name);
    // A strict comparison, so on a tie the earlier parameter is suggested.
    if (d < best) {
      best = d;
      nearest = &p;
    }
  }
  std::string message = "no parameter " + Shown(name);
  if (nearest == nullptr)
    throw HostError(HostErrc::kUnknownParameter, message + "; the effect has no parameters");
  message += "; did you mean " + Quoted(nearest->name) + "? The parameters are " + names;
  throw HostError(HostErrc::kUnknownParameter, message);
}

const render_host::ParamInfo& FindParam(const render_host::EffectInstance& effect,
                                        std::string_view name) {
  return FindParam(effect.params(), name);
}

// Text is parsed in full before a setter is called, so a refusal by BadValue leaves the effect as
// it was. The setters go by name, so param should be one of this effect's own. Errors thrown by
// the host or the loader pass through to the caller.
void ApplyParamValue(render_host::EffectInstance& effect, const render_host::ParamInfo& param,
                     std::string_view text, const LayerLoader& loadLayer,
                     std::vector<std::string>* warnings) {
  const std::string& name = param.name;
  switch (param.type) {
    case PF_Param_FLOAT_SLIDER: {
      const auto v = ParseNumberText(text);
      if (!v) BadValue(param, text, NotANumber(text));
      const render_host::SetResult r = effect.SetFloat(name, *v);
      // Clamping is not an error: the value is already stored by now, and without a list it passes
      // silently.
      if (r.clamped && warnings != nullptr) {
        warnings->push_back(name + ": " + std::string(Trimmed(text)) + " clamped to " +
                            FormatNumber(r.stored));
      }
      return;
    }
    case PF_Param_ANGLE: {
      const auto v = ParseNumberText(text);
      if (!v) BadValue(param, text, NotANumber(text) + " (an angle in degrees)");
      effect.SetAngle(name, NearestFixed(*v));
      return;
    }
    case PF_Param_POINT: {
      // Tried first; text without two percent signs falls through to the pixel form, and a mixed
      // one fails both.
      if (const auto pc = ParsePercentPointText(text)) {
        // The percentage itself is rounded to 1/65536, not the pixel position it leads to: 33.3
        // becomes 2182349/65536.
        effect.SetPointPercent(name, NearestFixed(pc->first), NearestFixed(pc->second));
        return;
      }
      const auto p = ParsePointText(text);
      if (!p) {
        BadValue(param, text,
                 "is not a point: expected X,Y in pixels, e.g. 120,80, or percentages of the "
                 "layer, e.g. 50%,50%");
      }
      effect.SetPoint(name, NearestFixed(p->first), NearestFixed(p->second));
      return;
    }
    case PF_Param_POPUP: {
      const auto n = ParsePopupText(text, param.choices);
      if (!n) {
        BadValue(param, text,
                 "is not a choice; the choices are " + ChoiceList(param.choices) +
                     " (or their numbers 1 to " + std::to_string(param.choices.size()) + ")");
      }
      effect.SetPopup(name, *n);
      return;
    }
    case PF_Param_CHECKBOX: {
      const auto on = ParseCheckboxText(text);
      if (!on) BadValue(param, text, "is not a checkbox value: use on, off, true, false, 1 or 0");
      effect.SetCheckbox(name, *on);
      return;
    }
    case PF_Param_LAYER: {
      const std::string_view t = Trimmed(text);
      // The two words are tested before the text is taken as a file name, so a file called none
      // has to be given as ./none.
      if (EqualsIgnoringCase(t, "self")) {
        effect.SetLayerSelf(name);
      } else if (EqualsIgnoringCase(t, "none")) {
        effect.SetLayerNone(name);
      } else if (t.empty()) {
        BadValue(param, text, "is not a layer: give an image file, self or none");
      } else {
        // The loader may be empty where images cannot be read; calling it then would throw an
        // unrelated exception.
        if (!loadLayer) BadValue(param, text, "cannot be read: no image files here");
        std::shared_ptr<const render_host::World> world = loadLayer(std::string(t));
        // A null world is refused here, so SetLayer is not given one.
        if (world == nullptr) BadValue(param, text, "could not be read");
        effect.SetLayer(name, std::move(world));
      }
      return;
    }
    case PF_Param_PATH: {
      const auto n = ParseMaskNumberText(text);
      if (!n) BadValue(param, text, "is not a mask: give a mask number (from 1) or none");
      // Counted at the time of the call, so the masks must be added to the effect before a path
      // value is applied.
      const size_t count = effect.masks().size();
      // The parser has ruled out negative numbers, so the cast is sound. 0 passes even with no
      // masks, which keeps none valid for each effect.
      if (static_cast<size_t>(*n) > count) {
        BadValue(
            param, text,
            "is no mask: " + (count == 0 ? std::string("no masks were given (use --mask)")
                                         : "the masks are numbered 1 to " + std::to_string(count)));
      }
      effect.SetPath(name, *n);
      return;
    }
    default:
      // FindParam skips these types, so this is reached only with a parameter obtained in some
      // other way.
      throw HostError(HostErrc::kWrongParameterType, "parameter " + Quoted(name) + " (" +
                                                         render_host::ParamTypeName(param.type) +
                                                         ") takes no value");
  }
}

}  // namespace core
