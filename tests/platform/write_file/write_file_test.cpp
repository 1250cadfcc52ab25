#include "platform/write_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PendingFileTest : public ::testing::Test {
 protected:
  rix::testing::TempDir temp;
};

TEST_F(PendingFileTest, TheTargetChangesOnlyAtCommit) {
  fs::path target = temp.write("dir/file.bin", "previous");
  auto file = PendingFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_TRUE(file->write("new ").has_value());
  ASSERT_TRUE(file->write("content").has_value());
  EXPECT_EQ(contentOf(target), "previous");
  EXPECT_THAT(namesIn(target.parent_path()), ElementsAre("file.bin"));  // nothing else to be seen meanwhile

  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(contentOf(target), "new content");
  EXPECT_THAT(namesIn(target.parent_path()), ElementsAre("file.bin"));
}

TEST_F(PendingFileTest, GivenUpLeavesNothingBehind) {
  fs::path target = temp.write("dir/file.bin", "previous");
  {
    auto file = PendingFile::create(target);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("half").has_value());
  }
  EXPECT_EQ(contentOf(target), "previous");
  {
    auto fresh = PendingFile::create(temp.path() / "dir" / "new.bin");
    ASSERT_TRUE(fresh.has_value());
  }
  EXPECT_THAT(namesIn(target.parent_path()), ElementsAre("file.bin"));
}

TEST_F(PendingFileTest, PermissionBitsOfTheReplacedFileStay) {
  fs::path target = temp.write("script.sh", "old");
  fs::permissions(target, fs::perms(0750));
  ASSERT_TRUE(ReplaceFile(target, "new").has_value());
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));

  // A new file gets what any new file gets; never the execute bits.
  fs::path created = temp.path() / "created.txt";
  ASSERT_TRUE(ReplaceFile(created, "x").has_value());
  EXPECT_EQ(fs::status(created).permissions() & fs::perms(0111), fs::perms::none);
  EXPECT_NE(fs::status(created).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(PendingFileTest, ALinkIsFollowedToTheFileItNames) {
  fs::path real = temp.write("real.txt", "old");
  fs::path link = temp.path() / "link.txt";
  fs::create_symlink(real, link);
  ASSERT_TRUE(ReplaceFile(link, "through the link").has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(contentOf(real), "through the link");
}

TEST_F(PendingFileTest, ErrorsNameTheTarget) {
  fs::path missing = temp.path() / "no" / "such" / "file";
  EXPECT_THAT(PendingFile::create(missing), FailedWith(common::errors::Kind::NotFound));
  EXPECT_THAT(ReplaceFile(missing, "x"), FailedWithMessage("open " + missing.string() + ": No such file or directory"));

  fs::create_directories(temp.path() / "occupied");
  EXPECT_THAT(ReplaceFile(temp.path() / "occupied", "x"), FailedWithMessage(HasSubstr((temp.path() / "occupied").string())));
  EXPECT_THAT(namesIn(temp.path()), ElementsAre("occupied"));
}

}  // namespace
}  // namespace rix::platform
