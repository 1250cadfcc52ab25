#include "platform/directories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/junction.h"
#include "platform/write_file.h"
#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(DirectoriesTest, CreatesMissingParentsAndAcceptsAnExistingDirectory) {
  rix::testing::TempDir dir;
  EXPECT_THAT(createDirectories(dir.path() / "a/b/c/", 0700), Succeeded());
  EXPECT_THAT(createDirectories(dir.path() / "a/b", 0755), Succeeded());
  EXPECT_EQ(fs::status(dir.path() / "a/b").permissions(), fs::perms::owner_all);
  dir.write("file", "x");
  EXPECT_THAT(createDirectories(dir.path() / "file/sub", 0755), FailedWithMessage(HasSubstr("not a directory")));
  EXPECT_THAT(createDirectory(dir.path() / "missing/sub", 0755), FailedWith(Kind::NotFound));
  EXPECT_THAT(createDirectory(dir.path() / "a", 0755),
              FailedWithMessage(StartsWith("mkdir " + (dir.path() / "a").string() + ": file exists")));
}

TEST(DirectoriesTest, AJunctionHoldsTheTargetsFullPath) {
  rix::testing::TempDir dir;
  fs::create_directory(dir.path() / "target");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const Status made = createJunction("target", "links/to-target");
  fs::current_path(previous);
  ASSERT_THAT(made, Succeeded());
  EXPECT_EQ(fs::read_symlink(dir.path() / "links/to-target"), dir.path() / "target");
  EXPECT_THAT(createJunction(dir.path() / "target", dir.path() / "links/to-target"),
              FailedWithMessage(HasSubstr(": file exists")));
}

TEST(WriteFileTest, ReplacesTheContentAndReportsWhereItFails) {
  rix::testing::TempDir dir;
  const fs::path file = dir.path() / "f";
  ASSERT_THAT(WriteFile(file, "a longer text", 0600), Succeeded());
  ASSERT_THAT(WriteFile(file, "short", 0644), Succeeded());
  EXPECT_EQ(fs::file_size(file), 5u);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(WriteFile(dir.path() / "none/f", "x", 0644), FailedWith(Kind::NotFound));
  EXPECT_THAT(WriteFile("/dev/full", "x", 0644), FailedWithMessage("write /dev/full: no space left on device"));
}

}  // namespace
}  // namespace rix::platform
