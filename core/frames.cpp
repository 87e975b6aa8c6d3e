// Frame ranges, frame number patterns and rates.
#include "core/frames.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <numeric>

#include "core/parse_error.h"
#include "core/text.h"

namespace core {
namespace {

// Plain range tests, independent of the locale and defined for negative char values, unlike the
// <cctype> functions.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr int kMaxPad = 18;  // an int64 frame has at most 19 digits
// The host's times are 32-bit: no frame beyond this has one.
constexpr int64_t kMaxFrame = INT32_MAX;

// A whole number from `pos` to the first non-digit; advances `pos`.
template <typename T>
T WholeNumber(std::string_view text, size_t& pos, const char* what,
              T max = std::numeric_limits<T>::max()) {
  const size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  if (pos == start) {
    // Only digits are scanned, so a sign would otherwise end in the vaguer "expected" message
    // below.
    if (start < text.size() && text[start] == '-') {
      throw ParseError("", start, std::string(what) + " cannot be negative");
    }
    throw ParseError("", start, std::string("expected ") + what);
  }
  T value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + pos, value);
  // ec catches a number too large for T, max a tighter limit: 2147483648 fits int64_t but is above
  // kMaxFrame. Both are needed, since value stays 0 when from_chars overflows.
  if (ec != std::errc() || value > max) {
    // Digits only, so the text can be long: not echoed.
    throw ParseError("", start,
                     std::string(what) + " is too large (at most " + std::to_string(max) + ")");
  }
  return value;
}

}  // namespace

FrameRange ParseFrameRange(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  FrameRange r;
  r.first = WholeNumber<int64_t>(text, pos, "a frame number", kMaxFrame);
  // A lone number is a range of one frame: "12" gives 12 to 12.
  r.last = r.first;
  // The '-' must follow the first number directly. In "1 - 48" the blank ends the range, and the
  // check for leftover text fails at position 2, on the '-'.
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    r.last = WholeNumber<int64_t>(text, pos, "the last frame number", kMaxFrame);
  }
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos != text.size()) {
    throw ParseError("", pos, "expected a frame range such as 1-48 or a single frame such as 12");
  }
  if (r.last < r.first) {
    throw ParseError("", ParseError::kNoPosition,
                     "the last frame " + std::to_string(r.last) + " comes before the first " +
                         std::to_string(r.first));
  }
  return r;
}

bool HasFramePattern(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    // Steps over both signs, so that the second is not read as the start of a conversion:
    // "100%%d.png" holds no pattern.
    if (i + 1 < path.size() && path[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < path.size() && IsDigit(path[j])) ++j;
    // Any letter counts, not only 'd', so "a%x.png" is reported as a pattern and FormatFramePath
    // then refuses it, instead of it passing as a plain name.
    if (j < path.size() && IsLetter(path[j])) return true;
  }
  return false;
}

// Copies the pattern in one pass, replacing conversions as it meets them; errors inside the loop
// carry the index of the '%' at fault.
std::string FormatFramePath(std::string_view pattern, int64_t frame) {
  const std::string source = "frame pattern " + Quoted(pattern);
  std::string out;
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %d or %0Nd.
    size_t j = i + 1;
    int pad = 0;
    if (j < pattern.size() && pattern[j] == '0') {
      ++j;
      const size_t digitsStart = j;
      while (j < pattern.size() && IsDigit(pattern[j])) ++j;
      // At most two digits keeps stoi far from overflow. "%0d" has no width and is refused here;
      // "%4d", lacking the zero, skips this block and is refused at the test for 'd'.
      if (j == digitsStart || j - digitsStart > 2) {
        throw ParseError(source, i, "expected %d or %0Nd (N from 1 to 18), e.g. %04d");
      }
      pad = std::stoi(std::string(pattern.substr(digitsStart, j - digitsStart)));
      // Two digits still allow widths out of range, such as 0 in "%00d" or 19 in "%019d".
      if (pad < 1 || pad > kMaxPad) {
        throw ParseError(source, i, "the width in %0Nd is from 1 to 18");
      }
    }
    if (j >= pattern.size() || pattern[j] != 'd') {
      throw ParseError(source, i,
                       "only %d or %0Nd (e.g. %04d) may stand for the frame number; write %% for a "
                       "percent sign");
    }
    if (++conversions > 1) throw ParseError(source, i, "more than one frame number in the pattern");
    if (frame < 0) throw ParseError(source, i, "frame " + std::to_string(frame) + " is negative");
    std::string digits = std::to_string(frame);
    // Only short numbers are padded: with %04d, frame 7 gives 0007 and frame 12345 keeps its five
    // digits.
    if (static_cast<int>(digits.size()) < pad) digits.insert(0, pad - digits.size(), '0');
    out += digits;
    // Leaves i on the 'd'; the loop's own increment moves past it.
    i = j;
  }
  // Without a conversion every frame would get the same file name.
  if (conversions == 0) {
    throw ParseError(source, ParseError::kNoPosition,
                     "no frame number (%d or %04d) in the pattern");
  }
  return out;
}

std::pair<uint32_t, uint32_t> ParseRate(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const size_t numPos = pos;
  uint32_t num = WholeNumber<uint32_t>(text, pos, "a whole number");
  uint32_t den = 1;
  // Stays without a position when there is no '/'. den is then 1, so neither error that uses
  // denPos can arise.
  size_t denPos = ParseError::kNoPosition;
  if (pos < text.size() && text[pos] == '/') {
    ++pos;
    denPos = pos;
    den = WholeNumber<uint32_t>(text, pos, "a whole number after '/'");
  }
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos != text.size())
    throw ParseError("", pos, "expected N or N/D with whole numbers, e.g. 24 or 30000/1001");
  if (num == 0) throw ParseError("", numPos, "the rate must be above zero");
  if (den == 0) throw ParseError("", denPos, "the denominator must be above zero");
  // A frame's time is counted in steps of 1/den second by a signed 32-bit
  // number: a larger denominator is brought to lowest terms, where
  // 4294967295/4294967295 is the 1 frame a second it means.
  constexpr uint32_t kMaxDen = 2147483647;
  if (den > kMaxDen) {
    // 24/4294967280 is brought to 1/178956970 and accepted, while 1/4294967295 has no common
    // factor and is refused. A fraction whose denominator already fits is returned as written, so
    // 50/2 stays 50/2.
    const uint32_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (den > kMaxDen) {
      throw ParseError("", denPos,
                       "the denominator, " + std::to_string(den) +
                           " in lowest terms, is above 2147483647, finer than a frame's "
                           "time can count");
    }
  }
  return {num, den};
}

}  // namespace core
