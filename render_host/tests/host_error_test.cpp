// Host error phrases and plug-in error names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "render_host/host_error.h"

namespace fx {
namespace {

TEST(PluginErrorName, NamesKnownCodesAndNumbersAll) {
  EXPECT_EQ(PluginErrorName(0), "PF_Err_NONE (0)");
  EXPECT_EQ(PluginErrorName(4), "PF_Err_OUT_OF_MEMORY (4)");
  EXPECT_EQ(PluginErrorName(513), "PF_Err_INVALID_INDEX (513)");
  EXPECT_EQ(PluginErrorName(516), "PF_Err_BAD_CALLBACK_PARAM (516)");
  EXPECT_EQ(PluginErrorName(517), "PF_Interrupt_CANCEL (517)");
  EXPECT_EQ(PluginErrorName(1), "error (1)");
  EXPECT_EQ(PluginErrorName(-7), "error (-7)");
}

TEST(HostStrError, OneDistinctPhrasePerKind) {
  std::set<std::string> phrases;
  for (HostErrc errc :
       {HostErrc::kModuleNotFound, HostErrc::kNotAModule, HostErrc::kNoEntryPoint,
        HostErrc::kBadParamRegistration, HostErrc::kUnknownParameter,
        HostErrc::kWrongParameterType, HostErrc::kBadValue, HostErrc::kBadWorld,
        HostErrc::kBadMask, HostErrc::kPluginError}) {
    const std::string phrase = HostStrError(errc);
    EXPECT_FALSE(phrase.empty());
    phrases.insert(phrase);
  }
  EXPECT_EQ(phrases.size(), 10u);
}

}  // namespace
}  // namespace fx
