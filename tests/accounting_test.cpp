// Call counts and fault injection.
#include <gtest/gtest.h>

#include <stdexcept>

#include "render_host/accounting.h"

namespace render_host {
namespace {

// Drives one Accounting object directly, with no plug-in behind it: faults set by service name or
// by overall call order, the counters, withheld suites and the call log. Count returns true when a
// fault fires on that call and hands its code back through the pointer.
TEST(Accounting, NamedFaultFailsTheKthCallOfThatServiceOnce) {
  Accounting a;
  a.AddFault(Fault{"copy", 2, 33});
  PF_Err code = 0;
  EXPECT_FALSE(a.Count("copy", &code));
  EXPECT_FALSE(a.Count("iterate8", &code));
  EXPECT_TRUE(a.Count("copy", &code));
  EXPECT_EQ(code, 33);
  // The fault was spent on the second "copy", so the third passes, yet it still counts: hence 3
  // below.
  EXPECT_FALSE(a.Count("copy", &code));
  EXPECT_EQ(a.Calls("copy"), 3u);
  EXPECT_EQ(a.Calls("iterate8"), 1u);
  EXPECT_EQ(a.TotalCalls(), 4u);
  EXPECT_FALSE(a.Armed());
}

TEST(Accounting, AnyServiceFaultCountsTheTotalOrder) {
  Accounting a;
  a.AddFault(Fault{"", 3, 9});
  PF_Err code = 0;
  EXPECT_FALSE(a.Count("copy", &code));
  EXPECT_FALSE(a.Count("iterate8", &code));
  // This is the first "ansi.cos" but the third call overall, which is what the fault counts.
  EXPECT_TRUE(a.Count("ansi.cos", &code));
  EXPECT_EQ(code, 9);
  a.ResetCounts();
  EXPECT_EQ(a.TotalCalls(), 0u);
  EXPECT_EQ(a.Calls("copy"), 0u);
  EXPECT_EQ(a.Calls("no such service"), 0u);
  // A fault on a name that is never counted could never fire.
  EXPECT_THROW(a.AddFault(Fault{"copy_all", 1, 9}), std::invalid_argument);
}

TEST(Accounting, WithholdingAndLog) {
  Accounting a;
  a.WithholdSuite("PF ANSI Suite");
  EXPECT_TRUE(a.Withheld("PF ANSI Suite"));
  EXPECT_FALSE(a.Withheld("PF Iterate8 Suite"));
  a.WithholdSuite("");
  EXPECT_FALSE(a.Withheld("PF ANSI Suite"));
  // The log is still off, so this entry is dropped and only "on" is kept.
  a.Log("off", 1, 2);
  a.EnableLog(true);
  EXPECT_TRUE(a.Armed());
  a.Log("on", 3, 4);
  const auto log = a.TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].service, "on");
  EXPECT_EQ(log[0].b, 4);
  EXPECT_TRUE(a.TakeLog().empty());
}

}  // namespace
}  // namespace render_host
