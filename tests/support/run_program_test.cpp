#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A shell whose own child hangs: both processes' stacks are reported and
// both are ended, so the test returns instead of waiting for the sleep.
TEST(RunProgram, HungChildShowsItsStacksAndIsKilled) {
  const fxtest::Result r =
      fxtest::RunShell("sleep 600 & wait", {.out = fxtest::Stream::kDiscard, .hangSeconds = 1});
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_NE(r.err.find("hung for 1 s"), std::string::npos) << r.err;
  size_t processes = 0;
  for (size_t at = 0; (at = r.err.find("--- process", at)) != std::string::npos; ++at) ++processes;
  EXPECT_EQ(processes, 2u) << r.err;
}

TEST(RunProgram, ChildThatEndsInTimeIsWaitedFor) {
  const fxtest::Result r = fxtest::RunShell("echo done; exit 3", {.hangSeconds = 60});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
