// Small text helpers shared by the parsers: strict numbers, trimming,
// case folding and number formatting that round-trips.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "render_host/host_error.h"

namespace core {

// The whole of `text` as a finite decimal number ("12", "-1.5", "+.5e3");
// nothing else: no surrounding blanks, no hex, no NaN or infinity, nothing
// out of a double's range.
std::optional<double> ParseFiniteNumber(std::string_view text);
// Whether `text` is such a decimal, whatever its magnitude.
bool IsDecimalSyntax(std::string_view text);

// Without leading and trailing blanks (space, tab, CR, LF).
std::string_view Trimmed(std::string_view text);

std::string Lowered(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The shortest decimal that reads back as the same double ("0.1", "100000",
// "1e+300").
std::string FormatNumber(double value);

// 'text', for messages.
using render_host::Quoted;

}  // namespace core
