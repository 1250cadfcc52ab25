#include "platform/process_info.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using rix::testing::FailedWith;

TEST(ProcessInfo, NamesTheImageOfARunningProcess) {
  EXPECT_EQ(parentProcessId(), static_cast<ProcessId>(getppid()));
  Result<std::string> self = processImageName(static_cast<ProcessId>(getpid()));
  ASSERT_TRUE(self.has_value()) << self.error().message();
  EXPECT_EQ(*self, "platform_test");
}

TEST(ProcessInfo, AnUnusedProcessIdIsNotFound) {
  ProcessId pidMax = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  ASSERT_GT(pidMax, 0u);
  EXPECT_THAT(processImageName(pidMax + 1), FailedWith(Kind::NotFound));
}

}  // namespace
}  // namespace rix::platform
