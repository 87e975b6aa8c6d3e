// Host error phrases and plug-in error names.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <set>
#include <string>

#include "render_host/host_error.h"

namespace render_host {
namespace {

// Every code is shown with its number; the interface's own codes by their
// constants' names, any other as a plain error.
TEST(PluginErrorName, NamesTheCodeAndGivesItsNumber) {
  for (PF_Err code :
       std::initializer_list<PF_Err>{PF_Err_NONE, PF_Err_OUT_OF_MEMORY, PF_Err_BAD_CALLBACK_PARAM,
                                     1, -7, INT32_MIN, INT32_MAX}) {
    const std::string name = PluginErrorName(code);
    const std::string number = " (" + std::to_string(code) + ")";
    ASSERT_GT(name.size(), number.size()) << name;
    EXPECT_EQ(name.substr(name.size() - number.size()), number) << name;
  }
  EXPECT_EQ(PluginErrorName(PF_Err_OUT_OF_MEMORY), "PF_Err_OUT_OF_MEMORY (4)");
  EXPECT_EQ(PluginErrorName(PF_Interrupt_CANCEL).rfind("PF_Interrupt_CANCEL", 0), 0u);
  EXPECT_EQ(PluginErrorName(12345), "error (12345)");
}

TEST(HostStrError, OneDistinctPhrasePerKind) {
  std::set<std::string> phrases;
  for (HostErrc errc :
       {HostErrc::kModuleNotFound, HostErrc::kNotAModule, HostErrc::kNoEntryPoint,
        HostErrc::kBadParamRegistration, HostErrc::kUnknownParameter, HostErrc::kWrongParameterType,
        HostErrc::kBadValue, HostErrc::kBadWorld, HostErrc::kBadMask, HostErrc::kPluginError}) {
    const std::string phrase = HostStrError(errc);
    EXPECT_FALSE(phrase.empty());
    phrases.insert(phrase);
  }
  EXPECT_EQ(phrases.size(), 10u);
}

}  // namespace
}  // namespace render_host
