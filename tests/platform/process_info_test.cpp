/*
 * Checks the two process queries against what the operating system reports for the running test.
 * `parentProcessId` must agree with an independent source of the parent id: the kernel's basic
 * process information on Windows, `getppid` elsewhere. `processImageName` must give this
 * executable's file name. An id that no process can have must fail with `NotFound`.
 */
#include "platform/process_info.h"

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <filesystem>
#else
#include <unistd.h>

#include <fstream>
#endif

#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using rix::testing::FailedWith;

#ifdef _WIN32
// The parent as the kernel keeps it, asked another way than the snapshot.
ProcessId parentFromKernel() {
  PROCESS_BASIC_INFORMATION basic{};
  // Any status other than zero counts as a failed query and gives parent 0; the comparison then
  // fails unless `parentProcessId` also returned 0.
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
    return 0;
  }
  // The kernel keeps this field pointer-sized, so it is narrowed to `ProcessId`.
  return static_cast<ProcessId>(basic.InheritedFromUniqueProcessId);
}
#endif

TEST(ProcessInfo, NamesTheImageOfARunningProcess) {
#ifdef _WIN32
  EXPECT_EQ(parentProcessId(), parentFromKernel());
  Result<std::string> self = processImageName(static_cast<ProcessId>(GetCurrentProcessId()));
  ASSERT_TRUE(self.has_value()) << self.error().message();
  wchar_t image[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, image, MAX_PATH);
  // Only the final path component is compared, so the result holds the image's file name without
  // its directory.
  EXPECT_EQ(*self, std::filesystem::path(image).filename().string());
#else
  EXPECT_EQ(parentProcessId(), static_cast<ProcessId>(getppid()));
  Result<std::string> self = processImageName(static_cast<ProcessId>(getpid()));
  ASSERT_TRUE(self.has_value()) << self.error().message();
  // The expected name is the test binary's own name, so this holds only while the executable is
  // built as `platform_test`.
  EXPECT_EQ(*self, "platform_test");
#endif
}

TEST(ProcessInfo, AnUnusedProcessIdIsNotFound) {
#ifdef _WIN32
  // Process IDs are multiples of four, so this one is never given out.
  EXPECT_THAT(processImageName(0xFFFFFFFFu), FailedWith(Kind::NotFound));
#else
  ProcessId pidMax = 0;
  // The kernel gives out pids below `pid_max`, so `pidMax + 1` can name no process; if the file
  // cannot be read, `pidMax` stays 0 and the assertion below stops the test.
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  ASSERT_GT(pidMax, 0u);
  EXPECT_THAT(processImageName(pidMax + 1), FailedWith(Kind::NotFound));
#endif
}

}  // namespace
}  // namespace rix::platform
