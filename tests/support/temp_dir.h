// A folder of its own for a test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace fxtest {

class TempDir {
 public:
  // A new folder in the system's temporary folder, named prefix_XXXXXX.
  explicit TempDir(const std::string& prefix = "fxtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace fxtest
