#include "platform/confined_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/posix/confined_walk.h"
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
    outside_ = dir_.write("outside/secret", "keep");
    auto d = ConfinedDirectory::open(root_);
    ASSERT_THAT(d, Succeeded());
    confined_.emplace(std::move(*d));
  }

  Status write(const fs::path& relative, std::string_view data) {
    ASSIGN_OR_RETURN(FileWriter file, confined_->createFile(relative, 0644));
    TRY(file.write(data));
    return file.close();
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
  ASSERT_THAT(confined_->createDirectories("d/e", 0755), Succeeded());
  EXPECT_EQ(contentOf(root_ / "a/b/c.txt"), "data");
  EXPECT_EQ(fs::status(root_ / "d/e").permissions(), fs::perms::owner_all);
  EXPECT_THAT(write("d", "x"), FailedWithMessage(HasSubstr("is a directory")));
  ASSERT_THAT(write("a/b/c.txt", "again"), Succeeded());
  EXPECT_EQ(contentOf(root_ / "a/b/c.txt"), "again");
}

TEST_F(ConfinedDirectoryTest, LinksAreFollowedOnlyWhileTheyStayBeneathTheRoot) {
  fs::create_directories(root_ / "real");
  fs::create_directory_symlink("real", root_ / "inside");
  fs::create_directory_symlink("../../outside", root_ / "up");
  fs::create_directory_symlink(dir_.path() / "outside", root_ / "absolute");

  ASSERT_THAT(write("inside/f", "in"), Succeeded());
  EXPECT_EQ(contentOf(root_ / "real/f"), "in");
  for (const char* name : {"up/secret", "up/new/f", "absolute/secret", "absolute/f"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(write(name, "out"), FailedWithMessage(HasSubstr("a symbolic link on the way leads outside")));
    EXPECT_THAT(confined_->createDirectories(fs::path(name).parent_path() / "sub", 0755),
                FailedWithMessage(HasSubstr("leads outside")));
  }
  EXPECT_EQ(contentOf(outside_), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "outside"), fs::directory_iterator()), 1);
}

TEST_F(ConfinedDirectoryTest, WhatStandsInTheWayOfAFileIsReplacedNotWrittenThrough) {
  fs::create_symlink(outside_, root_ / "link");
  fs::create_symlink(dir_.path() / "outside" / "missing", root_ / "dangling");
  fs::create_hard_link(outside_, root_ / "hard");
  for (const char* name : {"link", "dangling", "hard"}) {
    SCOPED_TRACE(name);
    ASSERT_THAT(write(name, "new"), Succeeded());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / name)));
    EXPECT_EQ(contentOf(root_ / name), "new");
  }
  EXPECT_EQ(contentOf(outside_), "keep");
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "missing"));
}

TEST_F(ConfinedDirectoryTest, WithoutOpenat2NoLinkIsFollowed) {
  fs::create_directories(root_ / "real/sub");
  fs::create_directory_symlink("real", root_ / "inside");
  const int root = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const int sub = internal::openDirectoryByWalk(root, "real/./sub");
  EXPECT_GE(sub, 0);
  if (sub >= 0) ::close(sub);
  EXPECT_EQ(internal::openDirectoryByWalk(root, "inside/sub"), -ELOOP);
  EXPECT_EQ(internal::openDirectoryByWalk(root, "inside"), -ELOOP);
  EXPECT_EQ(internal::openDirectoryByWalk(root, "missing"), -ENOENT);
  ::close(root);
}

}  // namespace
}  // namespace rix::platform
