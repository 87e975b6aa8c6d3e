// Frame ranges, frame number patterns in file names, and rates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace core {

struct FrameRange {
  int64_t first = 0, last = 0;
};

// "A-B" or "A", whole numbers from 0 to 2147483647 (the host's times are
// 32-bit), A <= B. Throws ParseError (positions in `text`).
FrameRange ParseFrameRange(std::string_view text);

// Whether `path` holds a printf-like conversion ('%', digits, a letter)
// other than "%%": such a path is a pattern, to be checked by
// FormatFramePath. A lone '%' ("100%.png") is part of the name.
bool HasFramePattern(std::string_view path);

// The pattern with its one "%d" or "%0Nd" replaced by the frame number
// (zero-padded to N digits) and each "%%" by '%'. Any other use of '%'
// throws ParseError naming the pattern. The pattern never reaches printf.
std::string FormatFramePath(std::string_view pattern, int64_t frame);

// "24" or "30000/1001": a positive numerator and denominator, the
// denominator at most 2147483647 once the fraction is in lowest terms (it
// is brought there only when larger). Throws ParseError (positions in
// `text`).
std::pair<uint32_t, uint32_t> ParseRate(std::string_view text);

}  // namespace core
