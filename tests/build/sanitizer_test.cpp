// In a sanitizer or fuzz build a finding must end the program: a report
// that lets the run go on passes unnoticed.
#include <climits>

#include <gtest/gtest.h>

namespace {

// Signed overflow when `a` is INT_MAX; the volatile copy keeps it out of
// the compiler's reach.
int increment(int a) {
  volatile int copy = a;
  return copy + 1;
}

TEST(Sanitizers, AFindingEndsTheProgram) {
  if (!SYNC_SANITIZED) GTEST_SKIP() << "not a sanitizer build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(increment(INT_MAX), "signed integer overflow");
}

}  // namespace
