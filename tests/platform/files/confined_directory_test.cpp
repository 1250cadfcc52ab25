/*
 * Tests ConfinedDirectory, which creates files and directories only beneath a root, against links,
 * hard links and paths that would lead out of it. The fixture puts a file outside the root, opens
 * a ConfinedDirectory on a root whose parents don't exist yet, and writes through createFile,
 * write and close. Each case checks the failure message and also checks that nothing outside the
 * root changed. On POSIX the walk used when openat2 is missing is also tested on its own.
 */
#include "platform/confined_directory.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include "platform/posix/confined_walk.h"
#else
#include "platform/junction.h"
#endif
#include "platform/path_style.h"
#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::HasSubstr;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfinedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // outside_ is dir_/outside/secret, two levels above the root, so a link target of
    // "../../outside" placed in the root reaches it.
    outside_ = dir_.write("outside/secret", "keep");
    // root_ is made/root, which doesn't exist yet; the first test checks that opening it created
    // it.
    auto d = ConfinedDirectory::open(root_);
    ASSERT_THAT(d, Succeeded());
    confined_.emplace(std::move(*d));
  }

  Status write(const fs::path& relative, std::string_view data) {
    // ASSIGN_OR_RETURN and TRY return the first failing Status, so callers see whichever of
    // create, write or close failed first.
    ASSIGN_OR_RETURN(FileWriter file, confined_->createFile(relative, 0644));
    TRY(file.write(data));
    return file.close();
  }

  // Whether links to directories can be made here: Windows file systems
  // (and Wine) may have no reparse points.
  bool linksHere() const {
#ifndef _WIN32
    return true;
#else
    DWORD flags = 0;
    return GetVolumeInformationW(dir_.path().root_path().c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_SUPPORTS_REPARSE_POINTS);
#endif
  }

  // A link to the directory `target` at `link`: on Windows a junction, which
  // needs no privilege and holds a full path.
  static void linkDirectory(const fs::path& target, const fs::path& link) {
#ifndef _WIN32
    fs::create_directory_symlink(target, link);
#else
    // A junction holds a full path, so a relative target is resolved against the link's directory:
    // "../../outside" at root_/up becomes dir_/outside.
    const fs::path full = target.is_absolute() ? target : (link.parent_path() / target).lexically_normal();
    ASSERT_THAT(createJunction(full, link), Succeeded());
#endif
  }

  rix::testing::TempDir dir_;
  fs::path root_ = dir_.path() / "made" / "root";
  fs::path outside_;
  std::optional<ConfinedDirectory> confined_;
};

TEST_F(ConfinedDirectoryTest, WritesFilesAndDirectoriesWithTheirParents) {
  EXPECT_TRUE(fs::is_directory(root_));
  ASSERT_THAT(write("a/b/c.txt", "data"), Succeeded());
  ASSERT_THAT(confined_->createDirectories("d/e", 0700), Succeeded());
  // A second call on directories that already exist succeeds and keeps the 0700 mode, as the check
  // below shows.
  ASSERT_THAT(confined_->createDirectories("d/e", 0755), Succeeded());
  EXPECT_EQ(contentOf(root_ / "a/b/c.txt"), "data");
#ifndef _WIN32
  EXPECT_EQ(fs::status(root_ / "d/e").permissions(), fs::perms::owner_all);
#endif
  // A file path that names an existing directory is refused, and the directory is not replaced.
  EXPECT_THAT(write("d", "x"), FailedWithMessage(HasSubstr("is a directory")));
  ASSERT_THAT(write("a/b/c.txt", "again"), Succeeded());
  EXPECT_EQ(contentOf(root_ / "a/b/c.txt"), "again");
}

TEST_F(ConfinedDirectoryTest, LinksAreFollowedOnlyWhileTheyStayBeneathTheRoot) {
  if (!linksHere()) GTEST_SKIP() << "no reparse points on this file system";
  fs::create_directories(root_ / "real");
  linkDirectory("real", root_ / "inside");
  // "up" leads out through a relative target and "absolute" through a full one; both reach
  // dir_/outside.
  linkDirectory("../../outside", root_ / "up");
  linkDirectory(dir_.path() / "outside", root_ / "absolute");

  ASSERT_THAT(write("inside/f", "in"), Succeeded());
  EXPECT_EQ(contentOf(root_ / "real/f"), "in");
  for (std::string_view name : {"up/secret", "up/new/f", "absolute/secret", "absolute/f"}) {
    SCOPED_TRACE(name);
    const fs::path relative = pathFromUtf8(name);
    EXPECT_THAT(write(relative, "out"), FailedWithMessage(HasSubstr("a symbolic link on the way leads outside")));
    // The same refusal must come from createDirectories, for an existing name (up/sub) and for a
    // new one (up/new/sub).
    EXPECT_THAT(confined_->createDirectories(relative.parent_path() / "sub", 0755),
                FailedWithMessage(HasSubstr("leads outside")));
  }
  EXPECT_EQ(contentOf(outside_), "keep");
  // Only secret remains in outside, so no refused call created anything there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "outside"), fs::directory_iterator()), 1);
}

TEST_F(ConfinedDirectoryTest, WhatStandsInTheWayOfAFileIsReplacedNotWrittenThrough) {
  // A hard link shares the outside file's data, so writing through it would change secret; the
  // entry must be replaced by a new file instead.
  fs::create_hard_link(outside_, root_ / "hard");
  std::vector<const char*> names = {"hard"};
  if (linksHere()) {
#ifndef _WIN32
    fs::create_symlink(outside_, root_ / "link");
    fs::create_symlink(dir_.path() / "outside" / "missing", root_ / "dangling");
#else
    linkDirectory(dir_.path() / "outside", root_ / "link");
    linkDirectory(dir_.path() / "outside" / "missing", root_ / "dangling");
#endif
    names.insert(names.end(), {"link", "dangling"});
  }
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path relative = pathFromUtf8(name);
    ASSERT_THAT(write(relative, "new"), Succeeded());
    // symlink_status doesn't follow links, so this shows that the entry itself, not its target, is
    // now a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / relative)));
    EXPECT_EQ(contentOf(root_ / relative), "new");
  }
  EXPECT_EQ(contentOf(outside_), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "outside"), fs::directory_iterator()), 1);
  // Writing over the dangling link must not create its target.
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "missing"));
}

TEST_F(ConfinedDirectoryTest, PathsThatLeaveTheRootAreRefused) {
  std::vector<fs::path> paths = {"../escaped", "a/../../escaped", dir_.path() / "escaped"};
#ifdef _WIN32
  // The root name joined with "escaped" gives a drive-relative path such as C:escaped, which has a
  // root name and no root directory.
  paths.push_back(dir_.path().root_name() / "escaped");  // relative to that drive's working directory
#endif
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    EXPECT_THAT(write(path, "out"), FailedWithMessage(HasSubstr("leads outside")));
    EXPECT_THAT(confined_->createDirectories(path / "sub", 0755), FailedWithMessage(HasSubstr("leads outside")));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "made" / "escaped"));
  EXPECT_FALSE(fs::exists(dir_.path() / "escaped"));
#ifdef _WIN32
  // A colon would name a stream of a file beneath the root, or a drive.
  EXPECT_THAT(write("file:stream", "x"), FailedWithMessage(HasSubstr("file:stream")));
  EXPECT_FALSE(fs::exists(root_ / "file"));
#endif
}

#ifndef _WIN32
TEST_F(ConfinedDirectoryTest, WithoutOpenat2NoLinkIsFollowedAndNoNameLeaves) {
  fs::create_directories(root_ / "real/sub");
  fs::create_directory_symlink("real", root_ / "inside");
  const int root = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  // openDirectoryByWalk returns a descriptor, or a negated errno on failure; "." components are
  // passed over.
  const int sub = internal::openDirectoryByWalk(root, "real/./sub");
  EXPECT_GE(sub, 0);
  if (sub >= 0) ::close(sub);
  // A link met anywhere on the walk fails with ELOOP, even one whose target stays inside the root.
  EXPECT_EQ(internal::openDirectoryByWalk(root, "inside/sub"), -ELOOP);
  EXPECT_EQ(internal::openDirectoryByWalk(root, "inside"), -ELOOP);
  EXPECT_EQ(internal::openDirectoryByWalk(root, "missing"), -ENOENT);
  // Nothing leaves the root by name either, as openat2 refuses it.
  for (const char* outside : {"..", "real/../..", "/", "/tmp", "real/../../real"}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(internal::openDirectoryByWalk(root, outside), -EXDEV);
  }
  ::close(root);
}
#endif

}  // namespace
}  // namespace rix::platform
