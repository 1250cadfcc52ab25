// File identity contract: what each kind of change to a file moves.
#include "platform/file_identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using rix::testing::FailedWith;
using rix::testing::Succeeded;

TEST(FileIdentity, TimesAreFileTimeCounts) {
  rix::testing::TempDir dir;
  const fs::path file = dir.write("node.exe", "12345");
#ifdef _WIN32
  // The C++ runtime there sets file times to the second only.
  constexpr std::chrono::nanoseconds kFraction{0};
  constexpr std::uint64_t kExpected = 133486382450000000ULL;
#else
  constexpr std::chrono::nanoseconds kFraction{123456700};
  constexpr std::uint64_t kExpected = 133486382451234567ULL;
#endif
  // 2024-01-02 03:04:05 UTC and the fraction.
  const auto when =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1704164645)) + kFraction);
  fs::last_write_time(file, when);
  auto times = fileTimes(file);
  ASSERT_THAT(times, Succeeded());
  EXPECT_EQ(times->size, 5u);
  EXPECT_EQ(times->lastWriteTime, kExpected);

  EXPECT_THAT(fileTimes(dir.path() / "missing"), FailedWith(common::errors::Kind::NotFound));
  EXPECT_THAT(fileIdentity(dir.path() / "missing"), FailedWith(common::errors::Kind::NotFound));
}

TEST(FileIdentity, ChangesMoveTheIdentity) {
  rix::testing::TempDir dir;
  const fs::path file = dir.write("node.exe", "content");
  auto before = fileIdentity(file);
  ASSERT_THAT(before, Succeeded());
  EXPECT_EQ(fileIdentity(file), *before);  // stable while nothing happens
  EXPECT_NE(before->fileId, 0u);

  // Rewritten in place: the same file. (Its change number moves with the
  // clock's tick, too coarse to assert on here.)
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "content"; }
  auto rewritten = fileIdentity(file);
  ASSERT_THAT(rewritten, Succeeded());
  EXPECT_EQ(rewritten->fileId, before->fileId);
  EXPECT_EQ(rewritten->volumeSerial, before->volumeSerial);
  EXPECT_GE(rewritten->changeNumber, before->changeNumber);

  // Replaced by an identical copy with the time restored: another file.
  // A whole second, which every runtime reads and sets exactly.
  const auto mtime = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1704164645)));
  fs::last_write_time(file, mtime);
  const std::uint64_t writeTime = fileTimes(file)->lastWriteTime;
  const fs::path copy = dir.write("copy.exe", "content");
  fs::last_write_time(copy, mtime);
  fs::rename(copy, file);
  auto replaced = fileIdentity(file);
  ASSERT_THAT(replaced, Succeeded());
  EXPECT_NE(replaced->fileId, before->fileId);
  EXPECT_EQ(fileTimes(file)->lastWriteTime, writeTime);
}

}  // namespace
}  // namespace rix::platform
