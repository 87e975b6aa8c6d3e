// Loading modules: each failure mode has its own tiny module.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace render_host::test {
namespace {

// One file that Module::Load must refuse. The path is a std::string because it is put together at
// run time; words is a fragment, so the rest of the message may change freely.
struct LoadCase {
  const char* name;
  std::string path;
  HostErrc errc;
  const char* words;  // the loader's or our words in the message
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadErrors : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadErrors, NameTheFileAndTheProblem) {
  const LoadCase& c = GetParam();
  try {
    Module::Load(c.path);
    // Reached only if Load returns normally. An exception of another type than HostError is not
    // caught here, and googletest reports it as a failure of its own.
    FAIL() << "loaded " << c.path;
  } catch (const HostError& e) {
    EXPECT_EQ(e.errc(), c.errc);
    const std::string msg = e.what();
    EXPECT_NE(msg.find(c.path), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.words), std::string::npos) << msg;
  }
}

// A path that does not exist must give kModuleNotFound, while a text file or a directory, which do
// exist, must give kNotAModule. The case names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modules, LoadErrors,
    ::testing::Values(LoadCase{"missing", ModulePath("fx_no_such_module"),
                               HostErrc::kModuleNotFound, "No such file"},
                      LoadCase{"text_file", std::string(FX_TEST_BINARY_DIR) + "/not_a_module.so",
                               HostErrc::kNotAModule, "not a loadable module"},
                      LoadCase{"unresolved_symbol", ModulePath("fx_not_loadable"),
                               HostErrc::kNotAModule, "FxSymbolThatNoLibraryDefines"},
                      LoadCase{"directory", std::string(FX_TEST_MODULE_DIR), HostErrc::kNotAModule,
                               "not a loadable module"},
                      LoadCase{"no_entry_point", ModulePath("fx_missing_entry"),
                               HostErrc::kNoEntryPoint, "EntryPointFunc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Module, FindsItsEntryPointAndOtherSymbols) {
  auto module = Module::Load(ModulePath("fx_fixture"));
  EXPECT_NE(module->entry(), nullptr);
  EXPECT_EQ(module->Symbol("EntryPointFunc"), reinterpret_cast<void*>(module->entry()));
  // A symbol that is not exported yields null instead of a HostError, unlike a missing entry
  // point, which already fails the load.
  EXPECT_EQ(module->Symbol("Render"), nullptr);  // hidden
  EXPECT_EQ(module->path(), ModulePath("fx_fixture"));
}

// Holds the bare module name, not a path: the test passes it through ModulePath to load the file
// and also looks for it in the message.
struct InstanceCase {
  const char* name;
  const char* module;
  HostErrc errc;
  const char* words;
};

void PrintTo(const InstanceCase& c, std::ostream* os) { *os << c.name; }

class InstanceErrors : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceErrors, RefuseTheInstance) {
  const InstanceCase& c = GetParam();
  try {
    // Loading is expected to succeed and the constructor to throw. Both stand inside the try, but
    // a load error would still fail the test, since its code differs from the ones expected here.
    EffectInstance fx(Module::Load(ModulePath(c.module)));
    FAIL() << c.module << " was accepted";
  } catch (const HostError& e) {
    EXPECT_EQ(e.errc(), c.errc);
    EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.module), std::string::npos) << e.what();
  }
}

// Three cases share kBadParamRegistration, so only the words in the message show that the right
// check refused the parameter.
INSTANTIATE_TEST_SUITE_P(
    Modules, InstanceErrors,
    ::testing::Values(InstanceCase{"global_setup", "fx_fails_global_setup", HostErrc::kPluginError,
                                   "PF_Err_OUT_OF_MEMORY (4)"},
                      InstanceCase{"param_index", "fx_bad_param_index",
                                   HostErrc::kBadParamRegistration, "index 0"},
                      InstanceCase{"param_type", "fx_bad_param_type",
                                   HostErrc::kBadParamRegistration, "type 99"},
                      InstanceCase{"param_name", "fx_bad_param_name",
                                   HostErrc::kBadParamRegistration, "NUL-terminated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Module, UnknownSuiteFailsTheRender) {
  EffectInstance fx(Module::Load(ModulePath("fx_unknown_suite")));
  fx.SetInput(World8(2, 2, Pattern8));
  World out;
  // A failure during a render comes back as an error code, not as a HostError as in the
  // constructor. The next check makes sure that the failed request left no suite counted as held.
  EXPECT_EQ(fx.Render(&out), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(fx.accounting().outstanding().suites, 0);
}

TEST(Module, StaysLoadedWhileAnInstanceLives) {
  std::unique_ptr<EffectInstance> fx;
  {
    auto module = Module::Load(ModulePath("fx_fixture"));
    // The local pointer goes away at the closing brace, so from there on the test has no reference
    // of its own to the module, and the checks below rely on what the instance keeps.
    fx = std::make_unique<EffectInstance>(module);
  }
  // The module's own strings are gone with it, the host's copies are not.
  EXPECT_EQ(fx->Param("Mode").choices.size(), 3u);
  EXPECT_EQ(fx->About(), "Fixture v1.0");
}

}  // namespace
}  // namespace render_host::test
