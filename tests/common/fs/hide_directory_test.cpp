/*
 * Tests HideDirectory. Empty, current, missing and existing paths all succeed, a missing one is
 * not created, and a stat failure is returned with stat's message.
 */
#include "common/fs/hide_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "support/matchers.h"

namespace rix::common::fs {
namespace {

using ::testing::StartsWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

TEST_F(ManagedDirTest, HideDirectory) {
  for (const std::filesystem::path& p : {std::filesystem::path(), std::filesystem::path("."), temp_.path() / "missing",
                                         dir(".cache/http", 0755)}) {
    SCOPED_TRACE(p);
    EXPECT_THAT(HideDirectory(p), Succeeded());
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "missing"));
  // A self-link makes stat fail with too many levels of symbolic links.
  const auto loop = temp_.path() / "loop";
  std::filesystem::create_symlink(loop, loop);
  EXPECT_THAT(HideDirectory(loop), FailedWithMessage(StartsWith("stat " + loop.string() + ": too many levels")));
}

}  // namespace
}  // namespace rix::common::fs
