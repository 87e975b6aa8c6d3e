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

// What a message may carry to a terminal: characters as they are, control
// characters and bytes that are not UTF-8 escaped, and nothing escaped twice.
TEST(EscapeControls, EscapesWhatATerminalWouldObey) {
  const struct {
    std::string_view text, shown;
  } cases[] = {
      {"plain café.png", "plain café.png"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\tnewline\nDEL\x7f", "tab\\x09newline\\x0aDEL\\x7f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u009b2J"},                                             // C1 control in UTF-8
      {"lone\x9b and cut\xe2\x82", "lone\\x9b and cut\\xe2\\x82"},  // not UTF-8
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"\\x1b stays", "\\x1b stays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_host::EscapeControls(c.text), c.shown) << c.shown;
    EXPECT_EQ(render_host::EscapeControls(render_host::EscapeControls(c.text)), c.shown);
  }
  EXPECT_EQ(render_host::Quoted(std::string_view("x\0y", 3)), "'x\\x00y'");
}
