// The error of every parser in this library: where (a file, a mask, an
// option) and, for text, the byte position of the fault.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace core {

class ParseError : public std::runtime_error {
 public:
  // No byte position: the message is "source: what".
  static constexpr size_t kNoPosition = static_cast<size_t>(-1);

  // The message reads "source: position N: what", N counting bytes from 0;
  // an empty source is left out.
  ParseError(std::string source, size_t position, std::string what);

  const std::string& source() const noexcept { return source_; }
  size_t position() const noexcept { return position_; }
  // The problem alone, without source and position.
  const std::string& problem() const noexcept { return problem_; }

 private:
  std::string source_;
  size_t position_;
  std::string problem_;
};

}  // namespace core
