// Parameter values given as text (--set NAME=VALUE, job files), applied to
// an effect instance by the parameter's registered type.
//
//   float slider  a number, clamped to the valid range with a warning
//   angle         degrees
//   point         "X,Y" in full-resolution pixels, or "X%,Y%" of the layer
//   popup         a choice's text (case-insensitive) or its 1-based number
//   checkbox      on, off, true, false, 1, 0 (case-insensitive)
//   layer         an image file, "self" or "none"
//   path          a mask number (from 1) or "none"
//
// Numbers are plain decimals ("12", "-0.5", "1e3"), the whole text but
// surrounding blanks; NaN and infinity are refused.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render_host/effect_instance.h"

namespace core {

// Reads a layer's image file; returns the world or throws.
using LayerLoader =
    std::function<std::shared_ptr<const render_host::World>(const std::string& file)>;

// Throws render_host::HostError(kBadValue) naming the parameter and the text (and a
// popup's valid choices); kWrongParameterType for a type that takes no
// value. A clamped float slider adds "NAME: VALUE clamped to STORED" to
// `warnings` when it is not null.
void ApplyParamValue(render_host::EffectInstance& effect, const render_host::ParamInfo& param,
                     std::string_view text, const LayerLoader& loadLayer,
                     std::vector<std::string>* warnings);

// The parameter named exactly `name`. Otherwise throws
// render_host::HostError(kUnknownParameter) that suggests the nearest name (by edit
// distance, ignoring case) and lists the valid ones.
const render_host::ParamInfo& FindParam(const render_host::EffectInstance& effect,
                                        std::string_view name);
const render_host::ParamInfo& FindParam(const std::vector<render_host::ParamInfo>& params,
                                        std::string_view name);

// The pure text parsers behind ApplyParamValue; nullopt when the text does
// not fit.
std::optional<double> ParseNumberText(std::string_view text);
std::optional<std::pair<double, double>> ParsePointText(std::string_view text);  // "X,Y"
// "X%,Y%": percentages of the layer's width and height.
std::optional<std::pair<double, double>> ParsePercentPointText(std::string_view text);
std::optional<bool> ParseCheckboxText(std::string_view text);
// 1-based, from a choice's text or number.
std::optional<int> ParsePopupText(std::string_view text, const std::vector<std::string>& choices);
// 0 for "none".
std::optional<int> ParseMaskNumberText(std::string_view text);

// Levenshtein distance, ignoring ASCII case.
size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b);

}  // namespace core
