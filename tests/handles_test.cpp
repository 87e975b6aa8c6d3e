// The host's handles and the plug-ins' handle helpers with their fallback.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_api/support/handles.h"
#include "test_support.h"

namespace render_host::test {
namespace {

TEST(HostHandles, AreRealBlocksAndRefuseWhatCannotBeHad) {
  auto fx = Fixture();
  PF_UtilCallbacks* u = fx->inData().utils;
  PF_Handle h = u->host_new_handle(1000);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(*h, nullptr);
  std::memset(*h, 0x5A, 1000);  // the whole block is usable
  EXPECT_EQ(reinterpret_cast<uintptr_t>(*h) % alignof(std::max_align_t), 0u);
  u->host_dispose_handle(h);
  for (uint64_t size : {~uint64_t{0}, ~uint64_t{0} - 8, uint64_t{1} << 62}) {
    EXPECT_EQ(u->host_new_handle(size), nullptr) << size;
  }
  // Null, foreign and already disposed handles are ignored.
  u->host_dispose_handle(nullptr);
  void* block = nullptr;
  u->host_dispose_handle(&block);
  PF_Handle again = u->host_new_handle(8);
  u->host_dispose_handle(again);
  u->host_dispose_handle(again);
}

TEST(HostHandles, CountedPerInstanceAndFailedByFaults) {
  auto fx = Fixture();
  auto input = World8(4, 3, Pattern8);
  fx->SetInput(input);
  EXPECT_EQ(fx->accounting().outstanding().handles, 1);  // the global handle
  World out;
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_EQ(fx->accounting().outstanding().handles, 1);
  // The first allocation of the next render is frame setup's.
  fx->accounting().AddFault(
      Fault{"host_new_handle", fx->accounting().Calls("host_new_handle") + 1, 0});
  EXPECT_EQ(fx->Render(&out), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(fx->accounting().outstanding().handles, 1);
  EXPECT_EQ(fx->Render(&out), PF_Err_NONE);  // a fault fires once
}

TEST(HandleHelpers, UseTheHostCallbacksWhenPresent) {
  auto fx = Fixture();
  const int64_t before = fx->accounting().outstanding().handles;
  // Called on this thread no instance is current, so the count does not
  // move; the block must still come from the host and go back to it.
  PF_Handle h = plugin_api::NewHandle(&fx->inData(), 16);
  ASSERT_NE(h, nullptr);
  plugin_api::DisposeHandle(&fx->inData(), h);
  EXPECT_EQ(fx->accounting().outstanding().handles, before);
}

TEST(HandleHelpers, FallBackWithoutHostCallbacks) {
  PF_UtilCallbacks utils{};
  PF_InData in{};
  in.utils = &utils;
  PF_Handle h = plugin_api::NewHandle(&in, 4096);
  ASSERT_NE(h, nullptr);
  std::memset(*h, 1, 4096);
  EXPECT_EQ(plugin_api::HandleData<uint8_t>(h)[4095], 1);
  plugin_api::DisposeHandle(&in, h);
  plugin_api::DisposeHandle(&in, nullptr);
  in.utils = nullptr;
  h = plugin_api::NewHandle(&in, 1);
  ASSERT_NE(h, nullptr);
  plugin_api::DisposeHandle(&in, h);
  EXPECT_EQ(plugin_api::FallbackNewHandle(~uint64_t{0}), nullptr);
  EXPECT_EQ(plugin_api::HandleData<int>(nullptr), nullptr);
}

TEST(HandleHelpers, RenderWithoutHostCallbacksUsesTheFallback) {
  auto fx = Fixture();
  fx->SetInput(World8(4, 3, Pattern8));
  fx->SetHostHandleCallbacks(false);
  const uint64_t calls = fx->accounting().Calls("host_new_handle");
  World out;
  EXPECT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_EQ(fx->accounting().Calls("host_new_handle"), calls);
  fx->SetHostHandleCallbacks(true);  // the global handle goes back to the host
}

}  // namespace
}  // namespace render_host::test
