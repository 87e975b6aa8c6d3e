// Every input that once made a fuzz target fail, and every fuzz seed, run
// once through the target's entry function: it must return 0 without a
// crash, a sanitizer report or an undocumented exception. The cases are the
// files in tests/regressions/<target>/ and fuzz/corpus/<target>/; a new
// crash file is a new case without touching this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/entries/fuzz_entries.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string target;
  fs::path file;
  std::string name;  // for the test's name
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

const char* const kTargets[] = {"path_data",   "svg_mask",         "json_mask",     "job_file",
                                "param_value", "render_tessavane", "render_orrelin"};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* root : {FX_REGRESSION_DIR, FX_CORPUS_DIR}) {
    const std::string kind = root == std::string(FX_REGRESSION_DIR) ? "crash" : "seed";
    for (const char* target : kTargets) {
      const fs::path dir = fs::path(root) / target;
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        std::string name = kind + "_" + target + "_" + file.filename().string();
        for (char& c : name) {
          if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        cases.push_back({target, file, name});
      }
    }
  }
  return cases;
}

class FuzzRegression : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { fxfuzz::SetPluginDir(FX_PLUGIN_DIR); }
};

TEST_P(FuzzRegression, ReplaysCleanly) {
  const Case& c = GetParam();
  const fxfuzz::EntryFunc entry = fxfuzz::EntryByName(c.target);
  ASSERT_NE(entry, nullptr) << c.target;
  std::ifstream in(c.file, std::ios::binary);
  ASSERT_TRUE(in) << c.file;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  EXPECT_EQ(entry(bytes.data(), bytes.size()), 0) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Files, FuzzRegression, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every target has a folder of seeds, so that a renamed target is noticed.
TEST(FuzzRegression, EveryTargetHasSeeds) {
  for (const char* target : kTargets) {
    EXPECT_NE(fxfuzz::EntryByName(target), nullptr) << target;
    EXPECT_TRUE(fs::is_directory(fs::path(FX_CORPUS_DIR) / target)) << target;
  }
}

}  // namespace
