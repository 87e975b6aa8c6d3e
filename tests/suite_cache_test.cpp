// The plug-ins' command-scoped suite cache: 516 for every way a suite cannot
// be had, and release of what was acquired, also when an exception leaves.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_api/support/suite_cache.h"
#include "test_support.h"

namespace render_host::test {
namespace {

// A basic suite whose answers the test chooses.
struct FakeHost {
  // The callbacks are plain function pointers without a context argument, so their answers and
  // logs have to be static. They outlive a test, which is why each test using them calls Reset
  // first.
  static inline SPErr gResult = kSPNoError;
  static inline bool gNullSuite = false;
  static inline std::vector<std::string> gAcquired, gReleased;
  // Only its address matters: it stands for every suite asked for, and no entry in it is called.
  static inline PF_Iterate8Suite1 gTable{};

  static SPErr Acquire(const char* name, int32_t, const void** suite) {
    // Logged before the answer is given, so refused attempts appear in the list too.
    gAcquired.emplace_back(name);
    *suite = gNullSuite ? nullptr : &gTable;
    return gResult;
  }
  static SPErr Release(const char* name, int32_t) {
    gReleased.emplace_back(name);
    return kSPNoError;
  }
  static void Reset() {
    gResult = kSPNoError;
    gNullSuite = false;
    gAcquired.clear();
    gReleased.clear();
  }
};

const SPBasicSuite kFakeBasic{FakeHost::Acquire, FakeHost::Release};

// Turns a PfError into its code and gives PF_Err_NONE when nothing is thrown. Other exceptions
// pass through to the test.
PF_Err CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const plugin_api::PfError& e) {
    return e.code;
  }
  return PF_Err_NONE;
}

TEST(SuiteCache, NullBasicSuiteRaises516) {
  plugin_api::SuiteCache cache(nullptr);
  EXPECT_EQ(CodeOf([&] { cache.Iterate8(); }), PF_Err_BAD_CALLBACK_PARAM);
}

TEST(SuiteCache, FailedAcquisitionRaises516AndReleasesNothing) {
  FakeHost::Reset();
  // The fake still hands out a non-null pointer along with this error, so the cache has to judge
  // by the returned code and not by the pointer.
  FakeHost::gResult = kSPSuiteNotFoundError;
  {
    // The inner scope destroys the cache before the release log is examined.
    plugin_api::SuiteCache cache(&kFakeBasic);
    EXPECT_EQ(CodeOf([&] { cache.Ansi(); }), PF_Err_BAD_CALLBACK_PARAM);
  }
  EXPECT_EQ(FakeHost::gAcquired, std::vector<std::string>{kPFANSISuite});
  EXPECT_TRUE(FakeHost::gReleased.empty());
}

TEST(SuiteCache, NullSuiteRaises516AndIsStillReleased) {
  FakeHost::Reset();
  // The acquisition itself reports success here, so it has to be balanced by a release even though
  // the pointer is unusable.
  FakeHost::gNullSuite = true;
  {
    plugin_api::SuiteCache cache(&kFakeBasic);
    EXPECT_EQ(CodeOf([&] { cache.PathData(); }), PF_Err_BAD_CALLBACK_PARAM);
  }
  EXPECT_EQ(FakeHost::gReleased, std::vector<std::string>{kPFPathDataSuite});
}

TEST(SuiteCache, AcquiresOnceAndReleasesAllWhenAnExceptionLeaves) {
  FakeHost::Reset();
  EXPECT_THROW(
      {
        plugin_api::SuiteCache cache(&kFakeBasic);
        cache.Iterate8();
        cache.Iterate8();
        cache.WorldTransform();
        throw std::runtime_error("leaving the command");
      },
      std::runtime_error);
  // Iterate8 was asked for twice but appears once: the second call is served from the cache.
  EXPECT_EQ(FakeHost::gAcquired,
            (std::vector<std::string>{kPFIterate8Suite, kPFWorldTransformSuite}));
  // The cache is destroyed while the exception unwinds, and both suites are released then. Their
  // order is left open.
  EXPECT_EQ(FakeHost::gReleased.size(), 2u);
}

// Against the real host: every suite by exact name and version 1, counted;
// a withheld suite and an injected fault fail the acquisition.
TEST(HostSuites, AcquiredByExactNameAndVersion) {
  auto fx = Fixture();
  const SPBasicSuite* basic = fx->inData().pica_basicP;
  for (const char* name : {kPFIterate8Suite, kPFIterate16Suite, kPFWorldTransformSuite,
                           kPFPathQuerySuite, kPFPathDataSuite, kPFANSISuite}) {
    const void* suite = nullptr;
    EXPECT_EQ(basic->AcquireSuite(name, 1, &suite), kSPNoError) << name;
    EXPECT_NE(suite, nullptr) << name;
    EXPECT_NE(basic->AcquireSuite(name, 2, &suite), kSPNoError) << name;
    // The pointer was non-null after version 1, so this shows that a failed request clears it.
    EXPECT_EQ(suite, nullptr);
  }
  const void* suite = nullptr;
  EXPECT_NE(basic->AcquireSuite("PF iterate8 Suite", 1, &suite), kSPNoError);  // case matters
  EXPECT_NE(basic->AcquireSuite(nullptr, 1, &suite), kSPNoError);
}

TEST(HostSuites, WithheldOrFailedSuitesEndTheCommandWith516) {
  auto fx = Fixture();
  fx->SetInput(World8(3, 3, Pattern8));
  World out;
  fx->accounting().WithholdSuite(kPFIterate8Suite);
  EXPECT_EQ(fx->Render(&out), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
  EXPECT_EQ(fx->accounting().outstanding().paramCheckouts, 0);
  fx->accounting().WithholdSuite("");
  // Aimed at the very next acquisition, counted from the calls made so far. The host's error 7
  // reaches the caller as 516.
  fx->accounting().AddFault(Fault{"AcquireSuite", fx->accounting().Calls("AcquireSuite") + 1, 7});
  EXPECT_EQ(fx->Render(&out), PF_Err_BAD_CALLBACK_PARAM);
  // The fault hits one numbered call only, so the same instance renders again afterwards.
  EXPECT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
  fx->accounting().WithholdSuite(kPFANSISuite);
  // About reports the plug-in's failure by throwing, where Render returns the code, so 516 is
  // looked for in the message.
  try {
    fx->About();
    ADD_FAILURE() << "About succeeded without the ANSI suite";
  } catch (const HostError& e) {
    EXPECT_EQ(e.errc(), HostErrc::kPluginError);
    EXPECT_NE(std::string(e.what()).find("516"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace render_host::test
