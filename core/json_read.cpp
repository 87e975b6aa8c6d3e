// JSON documents with errors that name the file and the JSON pointer.
#include "core/json_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "core/parse_error.h"
#include "core/text.h"

namespace core {

using nlohmann::json;

namespace {

// Where the parser is, for naming a repeated key by its pointer: one level
// per open object or array, with the key or index being read in it.
class KeyChecker {
 public:
  // Holds a reference, so source must outlive the checker.
  explicit KeyChecker(const std::string& source) : source_(source) {}

  // Called by the parser at each event. It returns true throughout, since false would make the
  // parser drop the value; the depth argument is ignored because levels_ already tracks it.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        levels_.push_back({});
        break;
      case json::parse_event_t::array_start:
        levels_.push_back({});
        levels_.back().array = true;
        break;
      case json::parse_event_t::key: {
        Level& top = levels_.back();
        // Stored before the duplicate test, so that Pointer() ends in the repeated key: the second
        // "b" in {"a": {"b": 1, "b": 2}} is reported as /a/b.
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) {
          const std::string at = Pointer().to_string();
          throw ParseError(source_ + ": " + at, ParseError::kNoPosition,
                           "the key \"" + top.key + "\" is given twice; each key may appear once");
        }
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The container that closes is itself a value of its parent, so the parent advances after
        // the pop: in [[1], [2]] the outer index becomes 1 once [1] ends.
        levels_.pop_back();
        Next();
        break;
      case json::parse_event_t::value:
        Next();
        break;
    }
    return true;
  }

 private:
  struct Level {
    bool array = false;
    size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };
  // A value ended: an array moves on to its next element.
  void Next() {
    // An object needs no step, as its next key event overwrites the key. No level is left when the
    // outermost value ends.
    if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
  }
  json::json_pointer Pointer() const {
    json::json_pointer pointer;
    // Goes from the outermost level inwards, each adding the index or key being read in it.
    for (const Level& level : levels_) {
      pointer = level.array ? pointer / level.index : pointer / level.key;
    }
    return pointer;
  }

  const std::string& source_;
  std::vector<Level> levels_;
};

}  // namespace

json ParseJsonDocument(std::string_view text, const std::string& source) {
  try {
    // Duplicate keys are refused: the reader would keep the last one silently.
    KeyChecker checker(source);
    // std::ref makes the parser call this one checker, not a copy with levels of its own.
    return json::parse(text.begin(), text.end(), std::ref(checker));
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
    // Looks for the ": " after the word "column", to drop the library's prefix and position, which
    // the message below states itself. Without that word the search starts at npos and finds
    // nothing, and only the bracketed identifier is cut.
    const size_t colon = detail.find(": ", detail.find("column"));
    if (colon != std::string::npos) {
      detail = detail.substr(colon + 2);
    } else if (const size_t bracket = detail.find("] "); bracket != std::string::npos) {
      detail = detail.substr(bracket + 2);
    }
    throw ParseError(source, at,
                     "invalid JSON at line " + std::to_string(line) + ", column " +
                         std::to_string(column) + ": " + detail);
  } catch (const json::exception& e) {
    // Numbers beyond a double's range ("1e999") end up here.
    std::string detail = e.what();
    if (const size_t bracket = detail.find("] "); bracket != std::string::npos) {
      detail = detail.substr(bracket + 2);
    }
    throw ParseError(source, ParseError::kNoPosition, "invalid JSON: " + detail);
  }
}

// A regular file would also get the last answer, so S_ISREG has to be tested first.
const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes, const std::string& name) {
  // These helpers build the error and leave the throw to the place that found the fault.
  auto fail = [&](const std::string& what) -> ParseError {
    return ParseError(name.empty() ? path : name, ParseError::kNoPosition, what);
  };
  // Reads errno, so it must come straight after the failed call, before another one can change it.
  auto failErrno = [&](const char* what) {
    return fail(std::string(what) + ": " + std::strerror(errno));
  };
  auto notRegular = [&](mode_t mode) {
    return fail(std::string("is ") + FileKind(mode) + ", not a file: only regular files are read");
  };
  auto tooLarge = [&](const std::string& size) {
    // The shift turns bytes into whole MB, rounding down: 67108864 gives 64.
    return fail(size + ", more than the " + std::to_string(maxBytes >> 20) +
                " MB a text file may hold");
  };
  // Looked at before opening: opening a pipe would wait for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw failErrno("cannot open the file");
  if (!S_ISREG(st.st_mode)) throw notRegular(st.st_mode);
  // O_NONBLOCK keeps open from waiting if a pipe has taken the file's place since stat, O_NOCTTY
  // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor from
  // programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw failErrno("cannot open the file");
  std::string bytes;
  // From here on the descriptor is open: whatever is thrown, even a failed allocation in append,
  // passes through the catch, which closes it and throws again.
  try {
    // Again on what was opened, which may have been swapped since.
    if (::fstat(fd, &st) != 0) throw failErrno("cannot read the file");
    if (!S_ISREG(st.st_mode)) throw notRegular(st.st_mode);
    // Refuses a file known to be too large before reading any of it.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      throw tooLarge(std::to_string(st.st_size) + " bytes");
    }
    // Read to its end rather than to its size, which may change.
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      // A read interrupted by a signal before any data arrived is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw failErrno("cannot read the file");
      if (n == 0) break;
      // Tested before appending, so bytes stays within maxBytes; a file of exactly that size is
      // accepted.
      if (bytes.size() + static_cast<size_t>(n) > maxBytes) throw tooLarge("it has grown");
      bytes.append(chunk, static_cast<size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return bytes;
}

const char* JsonTypeName(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

void JsonAt::Fail(const std::string& what) const {
  // The pointer of the root is empty and would leave the message without a place.
  const std::string at = pointer_.empty() ? std::string("the document") : pointer_.to_string();
  throw ParseError(source_ + ": " + at, ParseError::kNoPosition, what);
}

// Returns a reference into the document, not a copy, so it is valid only as long as the document;
// Array() and String() do the same.
const json::object_t& JsonAt::Object() const {
  if (!value_.is_object()) Fail(std::string("expected an object, not ") + JsonTypeName(value_));
  return value_.get_ref<const json::object_t&>();
}

const json::array_t& JsonAt::Array() const {
  if (!value_.is_array()) Fail(std::string("expected an array, not ") + JsonTypeName(value_));
  return value_.get_ref<const json::array_t&>();
}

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
  if (!value_.is_boolean())
    Fail(std::string("expected true or false, not ") + JsonTypeName(value_));
  return value_.get<bool>();
}

int JsonAt::Integer() const {
  // Unsigned comes first because is_number_integer() is true for it as well. Read as int64_t,
  // 18446744073709551615 would become -1 and pass the range test below.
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
  // Numbers written with a fraction or exponent are stored as floating point and end here, so 24.0
  // is refused even though its value is whole.
  Fail(std::string("expected a whole number, not ") +
       (value_.is_number() ? FormatNumber(value_.get<double>()) : JsonTypeName(value_)));
}

void JsonAt::OnlyKeys(std::initializer_list<std::string_view> allowed) const {
  // The span only borrows the list's elements, which last until this call returns.
  OnlyKeys(std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

void JsonAt::OnlyKeys(std::span<const std::string_view> allowed) const {
  for (const auto& [key, item] : Object()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || key == a;
    if (!known) {
      std::string list;
      for (std::string_view a : allowed)
        list += (list.empty() ? "" : ", ") + std::string("\"") + std::string(a) + "\"";
      // Builds a JsonAt for the unknown entry, so that the error points at that key and not at the
      // object around it.
      JsonAt{item, pointer_ / key, source_}.Fail("unknown key \"" + key + "\" (the keys are " +
                                                 list + ")");
    }
  }
}

}  // namespace core
