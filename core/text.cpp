// Small text helpers shared by the parsers.
#include "core/text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace core {

// Checks, reads, folds and prints short ASCII text, with no shared state and no dependence on the
// locale. Number parsing takes two steps: one index walks over sign, digits, point and exponent
// here, and ParseFiniteNumber passes only text that got through to from_chars. Bad input gives
// false or an empty optional, not an exception.
bool IsDecimalSyntax(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == text.size();
}

std::optional<double> ParseFiniteNumber(std::string_view text) {
  // from_chars would accept "inf" and "nan": screen the syntax first so
  // that only plain decimals get through.
  if (!IsDecimalSyntax(text)) return std::nullopt;
  // from_chars takes a '-' but no '+'.
  const size_t from = text[0] == '+' ? 1 : 0;
  double value = 0.0;
  const char* begin = text.data() + from;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large is no value.
    const size_t e = text.find_first_of("eE");
    // Reading e + 1 stays in range because the syntax check demands a digit after the e. So 1e-999
    // gives 0 and 1e999 gives nothing.
    if (e != std::string_view::npos && text[e + 1] == '-') return 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The result views the caller's characters, so it must not outlive them.
std::string_view Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  // Only A to Z change; bytes of other alphabets stay as they are.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Lowered(a) == Lowered(b);
}

std::string FormatNumber(double value) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "nan";
  // to_chars writes no terminating zero, so the end comes from ptr.
  return std::string(buffer, ptr);
}

}  // namespace core
