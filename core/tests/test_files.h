// Files written by the tests, in the test build folder.
#pragma once

#include <fstream>
#include <string>

namespace core::test {

inline std::string WriteTestFile(const std::string& name, const std::string& bytes) {
  std::string path = std::string(FX_TEST_TMP_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace core::test
