/*
 * Tests createDirectories, createDirectory, createJunction and WriteFile in a temporary directory.
 * The tests check the modes these functions apply, the Kind and message text of their failures,
 * and on Windows the file attributes that take the place of a mode. The junction cases change the
 * working directory around a single call to show that relative arguments are stored as full paths.
 */
#include "platform/directories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/junction.h"
#include "platform/write_file.h"
#include "support/matchers.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#include <iterator>
#endif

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
  // An existing directory is accepted and keeps the 0700 mode it was created with.
  EXPECT_THAT(createDirectories(dir.path() / "a/b", 0755), Succeeded());
#ifndef _WIN32  // Windows directories take their parent's ACL, not a mode
  EXPECT_EQ(fs::status(dir.path() / "a/b").permissions(), fs::perms::owner_all);
#endif
  dir.write("file", "x");
  EXPECT_THAT(createDirectories(dir.path() / "file/sub", 0755), FailedWithMessage(HasSubstr("not a directory")));
  // createDirectory makes only the last component, so a missing parent fails as NotFound and isn't
  // created.
  EXPECT_THAT(createDirectory(dir.path() / "missing/sub", 0755), FailedWith(Kind::NotFound));
#ifdef _WIN32
  // Left empty, so StartsWith checks only the "mkdir <path>: " prefix.
  const std::string exists;  // worded by the system's message table
#else
  const std::string exists = "file exists";
#endif
  EXPECT_THAT(createDirectory(dir.path() / "a", 0755),
              FailedWithMessage(StartsWith("mkdir " + (dir.path() / "a").string() + ": " + exists)));
}

#ifndef _WIN32
TEST(DirectoriesTest, AJunctionHoldsTheTargetsFullPath) {
  rix::testing::TempDir dir;
  fs::create_directory(dir.path() / "target");
  const fs::path previous = fs::current_path();
  // The working directory is restored before the assertion, because a failing ASSERT returns from
  // the test and would leave it changed.
  fs::current_path(dir.path());
  const Status made = createJunction("target", "links/to-target");
  fs::current_path(previous);
  ASSERT_THAT(made, Succeeded());
  // On POSIX the junction is a symbolic link whose target is the absolute path of target.
  EXPECT_EQ(fs::read_symlink(dir.path() / "links/to-target"), dir.path() / "target");
  // Creating the same link again fails and does not replace it.
  EXPECT_THAT(createJunction(dir.path() / "target", dir.path() / "links/to-target"),
              FailedWithMessage(HasSubstr(": file exists")));
}
#else
TEST(DirectoriesTest, AJunctionHoldsTheTargetsFullPath) {
  rix::testing::TempDir dir;
  DWORD flags = 0;
  if (!GetVolumeInformationW(dir.path().root_path().c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_SUPPORTS_REPARSE_POINTS)) {
    GTEST_SKIP() << "no reparse points on this file system";
  }
  dir.write("target/file", "reached");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const Status made = createJunction("target", "links/to-target");
  fs::current_path(previous);
  ASSERT_THAT(made, Succeeded());
  // Followed from elsewhere: the full path is in the link.
  const fs::path link = dir.path() / "links/to-target";
  EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  std::ifstream in(link / "file");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "reached");
  EXPECT_THAT(createJunction(dir.path() / "target", link), FailedWithMessage(HasSubstr(link.string())));
}
#endif

TEST(WriteFileTest, ReplacesTheContentAndReportsWhereItFails) {
  rix::testing::TempDir dir;
  const fs::path file = dir.path() / "f";
  ASSERT_THAT(WriteFile(file, "a longer text", 0600), Succeeded());
  // The second write truncates the file: 5 bytes of "short" remain, not the 13 of the first text,
  // and the existing file keeps 0600 rather than taking 0644.
  ASSERT_THAT(WriteFile(file, "short", 0644), Succeeded());
  EXPECT_EQ(fs::file_size(file), 5u);
  EXPECT_THAT(WriteFile(dir.path() / "none/f", "x", 0644), FailedWith(Kind::NotFound));
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // /dev/full fails every write with ENOSPC, so this checks that the message names the write and
  // the path.
  EXPECT_THAT(WriteFile("/dev/full", "x", 0644), FailedWithMessage("write /dev/full: no space left on device"));
#else
  // Without the owner's write bit a new file is read-only; an existing one
  // keeps its marks.
  const fs::path locked = dir.path() / "locked";
  ASSERT_THAT(WriteFile(locked, "x", 0444), Succeeded());
  EXPECT_NE(GetFileAttributesW(locked.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // Clears the read-only mark so that the file can be deleted afterwards.
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

}  // namespace
}  // namespace rix::platform
