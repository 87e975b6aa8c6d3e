// The entry point's commands: string table, About text, global setup and
// setdown, parameter registration, and command numbers it does not handle.
#include <cstring>

#include "test_support.h"

namespace {

using orrelin_test::NewInstance;
using orrelin_test::OrrelinModule;

// A second declaration of the exported entry: 8 bytes of index and 256 of text put entries 264
// bytes apart. A layout change in the module must be made here too, or every entry after 0 is read
// at the wrong place.
struct TableString {
  uint64_t index;
  char str[256];
};

using GetStringPtrFunc = const char* (*)(int32_t);

// Resolves the function by its unmangled export name, so the tests run through the module's own
// export; the cast is unchecked and must match the exported signature.
GetStringPtrFunc GetStringPtr() {
  return reinterpret_cast<GetStringPtrFunc>(OrrelinModule()->Symbol("GetStringPtr"));
}

const TableString* Strings() {
  return static_cast<const TableString*>(OrrelinModule()->Symbol("g_strs"));
}

// The position is the string id. The texts are spelled out again here, so changing or reordering
// one in the module's table fails the test until this list follows.
const char* const kTexts[14] = {"",
                                "Orrelin",
                                nullptr,  // the description, checked on its own
                                "Path",
                                "Map Layer",
                                "Displacement Amount",
                                "Map Behaviour",
                                "Map Time Scale",
                                "Layer Tiling",
                                "Path Behaviour",
                                "All Dependencies requested.",
                                "Missing Dependencies requested.",
                                "Error loading suite.",
                                "Error releasing suite."};

TEST(OrrelinStrings, TableHoldsEachEntryUnderItsOwnIndex) {
  ASSERT_NE(GetStringPtr(), nullptr);
  const TableString* table = Strings();
  ASSERT_NE(table, nullptr);
  for (int id = 0; id < 14; ++id) {
    SCOPED_TRACE("id " + std::to_string(id));
    EXPECT_EQ(table[id].index, static_cast<uint64_t>(id));
    // Compares addresses, not characters: the lookup must return the text inside the table itself,
    // not a copy.
    EXPECT_EQ(GetStringPtr()(id), table[id].str);
    if (kTexts[id] != nullptr) {
      EXPECT_STREQ(table[id].str, kTexts[id]);
    }
  }
}

TEST(OrrelinStrings, DescriptionIsMakerCopyrightAndAddress) {
  const std::string text = GetStringPtr()(2);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  ASSERT_EQ(text.rfind("Quabbet.\r", 0), 0u) << text;
  const size_t copyright = std::strlen("Quabbet.\r");
  const size_t gap = text.find("\r\r", copyright);
  ASSERT_NE(gap, std::string::npos) << text;
  EXPECT_EQ(text.substr(copyright, 9), "Copyright");
  EXPECT_EQ(text.find('\r', copyright), gap) << "the copyright is one line";
  EXPECT_EQ(text.substr(gap + 2, 8), "https://");
  EXPECT_EQ(text.find('\r', gap + 2), std::string::npos);
}

// Ids outside the table give the empty entry 0 instead of reading past it.
TEST(OrrelinStrings, IdsOutsideTheTableGiveTheEmptyEntry) {
  // The valid ids are 0 to 13, so -1 and 14 are the nearest misses on each side; the extremes
  // catch a range check that narrows or does arithmetic on the id.
  for (int32_t id : {-1, 14, 15, 1000, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE("id " + std::to_string(id));
    EXPECT_EQ(GetStringPtr()(id), Strings()[0].str);
  }
}

TEST(OrrelinAbout, NameVersionAndDescription) {
  auto fx = NewInstance();
  const std::string about = fx->About();
  EXPECT_EQ(about, std::string("Orrelin v1.5\r") + GetStringPtr()(2));
  // Strictly less, because the terminating NUL must fit in return_msg as well.
  EXPECT_LT(about.size(), sizeof(PF_OutData::return_msg));
  // Through the suite's sprintf, acquired and released by the command.
  EXPECT_EQ(fx->accounting().Calls("suite.sprintf"), 1u);
  EXPECT_EQ(fx->accounting().Calls("ansi.sprintf"), 0u);
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
}

TEST(OrrelinAbout, WithoutTheAnsiSuiteFailsWith516) {
  auto fx = NewInstance();
  fx->accounting().WithholdSuite("PF ANSI Suite");
  EXPECT_EQ(fx->Command(PF_Cmd_ABOUT, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  // A suite acquired before the failure and not given back would still be counted here.
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
  EXPECT_EQ(fx->accounting().Calls("suite.sprintf"), 0u);
}

TEST(OrrelinGlobalSetup, LeavesExactlyTheDepthFlagsAndVersion) {
  auto fx = NewInstance();
  // NewInstance has already run a global setup and left one handle, so the command below is a
  // second setup on the same instance.
  const int64_t handlesBefore = fx->accounting().outstanding().handles;
  // With every bit set beforehand, a setup that only ORs its flags in would keep the stray bits
  // and fail the exact comparison below.
  fx->outData().out_flags = -1;
  fx->outData().my_version = 0;
  ASSERT_EQ(fx->Command(PF_Cmd_GLOBAL_SETUP, nullptr), PF_Err_NONE);
  EXPECT_EQ(fx->outData().out_flags, 0x6000000);  // 16-bit and float worlds
  EXPECT_EQ(fx->outData().my_version, 688129u);
  ASSERT_NE(fx->outData().global_data, nullptr);
  // A handle points to the block's pointer, hence the two dereferences to reach the first byte.
  EXPECT_EQ(*static_cast<unsigned char*>(*fx->outData().global_data), 1);
  // The handle handed in was freed: one global handle, as before.
  EXPECT_EQ(fx->accounting().outstanding().handles, handlesBefore);
}

TEST(OrrelinGlobalSetup, OutOfMemoryGives4AndNoHandle) {
  auto fx = NewInstance();
  fx->accounting().ResetCounts();
  fx->accounting().AddFault({"host_new_handle", 1, 0});
  EXPECT_EQ(fx->Command(PF_Cmd_GLOBAL_SETUP, nullptr), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(fx->outData().global_data, nullptr);
  // Zero rather than one: the handle left by the instance's first setup must be gone too, even
  // though its replacement could not be made.
  EXPECT_EQ(fx->accounting().outstanding().handles, 0);
}

TEST(OrrelinGlobalSetup, FallsBackToItsOwnAllocatorWithoutHostCallbacks) {
  auto fx = NewInstance();
  // The host's own handle goes back through the host first.
  ASSERT_EQ(fx->Command(PF_Cmd_GLOBAL_SETDOWN, nullptr), PF_Err_NONE);
  fx->SetHostHandleCallbacks(false);
  ASSERT_EQ(fx->Command(PF_Cmd_GLOBAL_SETUP, nullptr), PF_Err_NONE);
  // The host counts no handle while global_data is set, which shows that the block did not come
  // from the host.
  EXPECT_EQ(fx->accounting().outstanding().handles, 0);
  ASSERT_NE(fx->outData().global_data, nullptr);
  EXPECT_EQ(*static_cast<unsigned char*>(*fx->outData().global_data), 1);
  // The callbacks are still off, so setdown has to free the block without the host's help.
  EXPECT_EQ(fx->Command(PF_Cmd_GLOBAL_SETDOWN, nullptr), PF_Err_NONE);
  EXPECT_EQ(fx->outData().global_data, nullptr);
}

TEST(OrrelinGlobalSetdown, FreesTheGlobalHandle) {
  auto fx = NewInstance();
  // Guards the check at the end: without a handle to begin with, a count of zero would prove
  // nothing.
  ASSERT_EQ(fx->accounting().outstanding().handles, 1);
  EXPECT_EQ(fx->Command(PF_Cmd_GLOBAL_SETDOWN, nullptr), PF_Err_NONE);
  EXPECT_EQ(fx->outData().global_data, nullptr);
  EXPECT_EQ(fx->accounting().outstanding().handles, 0);
}

TEST(OrrelinParams, SevenParametersInOrderAndWhatTheyAccept) {
  auto fx = NewInstance();
  const auto& params = fx->params();
  ASSERT_EQ(params.size(), 7u);
  struct Expected {
    const char* name;
    PF_ParamType type;
  };
  const Expected expected[] = {{"Path", PF_Param_PATH},
                               {"Map Layer", PF_Param_LAYER},
                               {"Map Behaviour", PF_Param_POPUP},
                               {"Displacement Amount", PF_Param_FLOAT_SLIDER},
                               {"Map Time Scale", PF_Param_FLOAT_SLIDER},
                               {"Layer Tiling", PF_Param_POPUP},
                               {"Path Behaviour", PF_Param_POPUP}};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(expected[i].name);
    // Index 0 is the input layer, which is not registered, so the list is shifted by one:
    // params[3], the amount, has index and id 4.
    EXPECT_EQ(params[i].index, static_cast<int>(i + 1));
    EXPECT_EQ(params[i].name, expected[i].name);
    EXPECT_EQ(params[i].type, expected[i].type);
    EXPECT_EQ(params[i].id, static_cast<int32_t>(i + 1));
    EXPECT_EQ(params[i].flags, 0);
  }
  // The order of the choices is part of the contract, since the render switches on the 1-based
  // position: "Tile" is second and arrives as 2, kMapTile.
  EXPECT_EQ(params[2].choices, (std::vector<std::string>{"Stretch", "Tile", "Center"}));
  EXPECT_EQ(params[5].choices, (std::vector<std::string>{"None", "Tile", "Mirrored Tile"}));
  EXPECT_EQ(params[6].choices,
            (std::vector<std::string>{"Continue path", "Normalized", "Loop", "Ping pong"}));
  // Both sliders are percent of the path, from 0 to 100000.
  for (const char* name : {"Displacement Amount", "Map Time Scale"}) {
    SCOPED_TRACE(name);
    // SetFloat reports the value kept after limiting: 1e9 comes back as 100000 and -5 as 0.
    EXPECT_EQ(fx->SetFloat(name, 1e9).stored, 100000.0);
    EXPECT_EQ(fx->SetFloat(name, -5.0).stored, 0.0);
  }
  // One more than the seven registered, as the input layer counts too.
  EXPECT_EQ(fx->outData().num_params, 8);
}

// Left alone, the parameters render as their documented defaults do when set
// by hand: no path, then with a path: the layer itself as map, Stretch,
// amount 50, time scale 25, no tiling, Continue path.
TEST(OrrelinParams, DefaultsRenderAsTheDocumentedValues) {
  const auto input = orrelin_test::Ramp(20, 12, render_host::Depth::k8);
  // Each call builds a fresh instance, so no setting carries over between renders. The mask is
  // added in both cases; only the Path parameter decides whether it is used.
  auto render = [&](bool path, auto&& set) {
    auto fx = NewInstance();
    fx->SetInput(input);
    const int mask = fx->AddMask(orrelin_test::Polyline({{2, 2}, {15, 9}}));
    if (path) fx->SetPath("Path", mask);
    set(*fx);
    render_host::World out;
    EXPECT_EQ(fx->Render(&out), PF_Err_NONE);
    return out;
  };
  const auto none = [](render_host::EffectInstance&) {};
  // Path id 0 makes the render copy its input, so this also pins the untouched default to "no
  // path".
  EXPECT_TRUE(render(false, none) ==
              render(false, [](render_host::EffectInstance& e) { e.SetPath("Path", 0); }));
  const render_host::World byDefault = render(true, none);
  const render_host::World byHand = render(true, [](render_host::EffectInstance& e) {
    e.SetLayerSelf("Map Layer");
    e.SetPopup("Map Behaviour", "Stretch");
    // With time scale 25, a black map pixel lands at 50 - 25 = 25 percent of the path and an
    // opaque white one at 50, so a wrong default for either slider would shift pixels.
    e.SetFloat("Displacement Amount", 50.0);
    e.SetFloat("Map Time Scale", 25.0);
    e.SetPopup("Layer Tiling", "None");
    e.SetPopup("Path Behaviour", "Continue path");
  });
  EXPECT_TRUE(byDefault == byHand);
  // The defaults displace: the comparison could fail.
  EXPECT_FALSE(byDefault == render(false, none));
}

// Command numbers the effect does not handle change nothing and call nothing.
TEST(OrrelinCommands, UnhandledNumbersReturn0AndTouchNothing) {
  auto fx = NewInstance();
  for (PF_Cmd cmd : {2, 5, 6, 7, 8, 9, 13, 14, 100, -1}) {
    SCOPED_TRACE("command " + std::to_string(cmd));
    // Reset inside the loop, so that the call total below belongs to this command alone.
    fx->accounting().ResetCounts();
    // An arbitrary nonzero value, so that a command clearing the flags shows up as a difference.
    fx->outData().out_flags = 0x1234;
    PF_OutData before = fx->outData();
    EXPECT_EQ(fx->Command(cmd, nullptr), PF_Err_NONE);
    // Compares the whole structure byte by byte. Pointers in it are compared as addresses; a
    // change in the memory they point to would not be noticed here.
    EXPECT_EQ(std::memcmp(&before, &fx->outData(), sizeof before), 0);
    EXPECT_EQ(fx->accounting().TotalCalls(), 0u);
  }
}

}  // namespace
