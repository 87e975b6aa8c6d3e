// The message a parser raises, for tests that compare it whole.
#pragma once

#include <functional>
#include <string>

#include "core/parse_error.h"

namespace core::test {

inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ParseError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace core::test
