// Reading JSON documents with errors that name the file and the JSON
// pointer of the offending value ("job.json: /params/Angle: expected a
// number"). Shared by the mask and job readers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace core {

// The document; a syntax error throws ParseError with its byte position,
// line and column, a key given twice in one object ParseError with its JSON
// pointer.
nlohmann::json ParseJsonDocument(std::string_view text, const std::string& source);

// Text inputs (job and mask files) are at most this large.
constexpr size_t kMaxTextFileBytes = size_t{64} << 20;

// The file's bytes. A file that cannot be read, is not a regular file
// (devices, pipes and folders are refused before they are opened, so that
// none is read forever or waited on) or holds more than `maxBytes` throws
// ParseError naming it, or `name` when given (a file read through an opened
// descriptor's /proc/self/fd path is named as the user named it).
std::string ReadWholeFile(const std::string& path, size_t maxBytes = kMaxTextFileBytes,
                          const std::string& name = {});

// A value inside a document, with its pointer, for checked access.
class JsonAt {
 public:
  JsonAt(const nlohmann::json& value, nlohmann::json::json_pointer pointer,
         const std::string& source)
      : value_(value), pointer_(std::move(pointer)), source_(source) {}

  const nlohmann::json& value() const { return value_; }
  std::string pointer() const { return pointer_.to_string(); }

  JsonAt operator[](const std::string& key) const {
    return {value_.at(key), pointer_ / key, source_};
  }
  JsonAt operator[](size_t index) const { return {value_.at(index), pointer_ / index, source_}; }

  // Throws ParseError "source: /pointer: what".
  [[noreturn]] void Fail(const std::string& what) const;

  // Each throws "expected ..." when the value is of another type.
  const nlohmann::json::object_t& Object() const;
  const nlohmann::json::array_t& Array() const;
  double Number() const;  // finite
  const std::string& String() const;
  bool Boolean() const;
  int Integer() const;
  // Fails naming the first key not in `allowed`.
  void OnlyKeys(std::initializer_list<std::string_view> allowed) const;
  void OnlyKeys(std::span<const std::string_view> allowed) const;

 private:
  const nlohmann::json& value_;
  nlohmann::json::json_pointer pointer_;
  const std::string& source_;
};

// "a number", "a string", ... for messages.
const char* JsonTypeName(const nlohmann::json& value);

}  // namespace core
