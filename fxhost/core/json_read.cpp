// JSON documents with errors that name the file and the JSON pointer.
#include "fxhost/core/json_read.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fxhost/core/parse_error.h"
#include "fxhost/core/text.h"

namespace fxcli {

using nlohmann::json;

json ParseJsonDocument(std::string_view text, const std::string& source) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // e.byte counts from 1; the reader's own text follows its "column N: ".
    const size_t at = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string detail = e.what();
    // Without "column" in the text the inner find gives npos, the outer one then finds nothing
    // either, and the bracket branch below cuts just the library's "[json.exception...] " prefix.
    const size_t colon = detail.find(": ", detail.find("column"));
    if (colon != std::string::npos) {
      detail = detail.substr(colon + 2);
    } else if (const size_t bracket = detail.find("] "); bracket != std::string::npos) {
      detail = detail.substr(bracket + 2);
    }
    throw ParseError(source, at,
                     "invalid JSON at line " + std::to_string(line) + ", column " +
                         std::to_string(column) + ": " + detail);
  }
  catch (const json::exception& e) {
    // Numbers beyond a double's range ("1e999") end up here.
    std::string detail = e.what();
    if (const size_t bracket = detail.find("] "); bracket != std::string::npos) {
      detail = detail.substr(bracket + 2);
    }
    throw ParseError(source, ParseError::kNoPosition, "invalid JSON: " + detail);
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // Saved at once, before building the message can make calls that change errno.
    const int err = errno;
    throw ParseError(path, ParseError::kNoPosition,
                     std::string("cannot open the file: ") + (err ? std::strerror(err) : "unknown error"));
  }
  std::ostringstream bytes;
  // An empty file inserts nothing, which sets failbit on bytes but not on file, so the result is
  // an empty string and not an error.
  bytes << file.rdbuf();
  if (file.bad()) throw ParseError(path, ParseError::kNoPosition, "cannot read the file");
  return bytes.str();
}

const char* JsonTypeName(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "an unknown value";
  }
}

// Always throws; the accessors below rely on that and go straight on to read the value after their
// check. The pointer joins the source name, as in "job.json: /masks/0", and the root's empty
// pointer is spelled out because it would print as nothing.
void JsonAt::Fail(const std::string& what) const {
  const std::string at = pointer_.empty() ? std::string("the document") : pointer_.to_string();
  throw ParseError(source_ + ": " + at, ParseError::kNoPosition, what);
}

// Returns a reference into the JSON value, not a copy, so it must not outlive that value. Array()
// and String() do the same.
const json::object_t& JsonAt::Object() const {
  if (!value_.is_object()) Fail(std::string("expected an object, not ") + JsonTypeName(value_));
  return value_.get_ref<const json::object_t&>();
}

const json::array_t& JsonAt::Array() const {
  if (!value_.is_array()) Fail(std::string("expected an array, not ") + JsonTypeName(value_));
  return value_.get_ref<const json::array_t&>();
}

// Takes integers as well as floats, so 3 reads as 3.0. Callers can count on a finite result.
double JsonAt::Number() const {
  if (!value_.is_number()) Fail(std::string("expected a number, not ") + JsonTypeName(value_));
  const double v = value_.get<double>();
  if (!std::isfinite(v)) Fail("the number is out of range");
  return v;
}

const std::string& JsonAt::String() const {
  if (!value_.is_string()) Fail(std::string("expected a string, not ") + JsonTypeName(value_));
  return value_.get_ref<const std::string&>();
}

bool JsonAt::Boolean() const {
  if (!value_.is_boolean()) Fail(std::string("expected true or false, not ") + JsonTypeName(value_));
  return value_.get<bool>();
}

// Accepts only numbers stored as integers that fit an int. 2.0 is stored as a float and is refused
// although it is whole.
int JsonAt::Integer() const {
  // Must come before the signed case: is_number_integer() is true for unsigned values too, and
  // reading 18446744073709551615 as int64_t would give -1, which passes the range check.
  if (value_.is_number_unsigned()) {
    const auto v = value_.get<uint64_t>();
    if (v > static_cast<uint64_t>(INT_MAX)) Fail("the number is too large");
    return static_cast<int>(v);
  }
  if (value_.is_number_integer()) {
    const auto v = value_.get<int64_t>();
    if (v < INT_MIN || v > INT_MAX) Fail("the number is too large");
    return static_cast<int>(v);
  }
  Fail(std::string("expected a whole number, not ") +
       (value_.is_number() ? FormatNumber(value_.get<double>()) : JsonTypeName(value_)));
}

// Refuses an object holding a key outside the list, stopping at the first one found. Keys must
// match exactly, including case, and absent keys are not reported. Object() first refuses a value
// of another type.
void JsonAt::OnlyKeys(std::initializer_list<std::string_view> allowed) const {
  for (const auto& [key, item] : Object()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || key == a;
    if (!known) {
      std::string list;
      for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string("\"") + std::string(a) + "\"";
      // Fails from a JsonAt for the offending member, so that the error's pointer ends in the
      // unknown key instead of stopping at the enclosing object.
      JsonAt{item, pointer_ / key, source_}.Fail("unknown key \"" + key + "\" (the keys are " + list + ")");
    }
  }
}

}  // namespace fxcli
