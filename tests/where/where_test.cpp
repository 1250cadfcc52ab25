/*
 * Tests the executable lookup: parsing a PATHEXT-style list, checking a name's extension, and
 * Find, which searches each PATH entry and returns matches in search order. FindTest gives each
 * case a temporary directory and a scoped environment, and searchPath() sets PATH from a list.
 * pe() writes a small PE image and text() writes batch text, so a case can tell an image apart
 * from a file that only carries an executable extension.
 */
#include "where/where.h"

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tiny_pe.h"

namespace rix::sync::where {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::tinyPeImage;

TEST(PathExt, ParsesTheList) {
  using List = std::vector<std::string>;
  const List defaults{".exe", ".cmd", ".com", ".bat"};
  // Entries are trimmed and lower-cased, and empty ones are dropped; an unset, empty or all-blank
  // list gives the four defaults.
  EXPECT_EQ(parsePathExt(std::nullopt), defaults);
  EXPECT_EQ(parsePathExt(""), defaults);
  EXPECT_EQ(parsePathExt(" ; ;"), defaults);
  EXPECT_EQ(parsePathExt(".COM;;.EXE; .Js "), (List{".com", ".exe", ".js"}));
}

TEST(PathExt, ExtensionsAreCaseSensitive) {
  // isExecutableExtension reads PATHEXT from this process, so the rows hold only with the
  // defaults, and the test skips otherwise.
  if (std::getenv("PATHEXT") != nullptr) GTEST_SKIP() << "PATHEXT is set for this process";
  EXPECT_TRUE(isExecutableExtension("node.exe"));
  EXPECT_TRUE(isExecutableExtension("C:\\tools\\npm.cmd"));
  EXPECT_TRUE(isExecutableExtension(".bat"));
  // The name is not folded before it is matched against the lower-case defaults, so upper case
  // fails.
  EXPECT_FALSE(isExecutableExtension("NODE.EXE"));
  EXPECT_FALSE(isExecutableExtension("node"));
  // Only the last component's extension counts, with both '/' and '\' as separators.
  EXPECT_FALSE(isExecutableExtension("tools.exe/node"));
  EXPECT_FALSE(isExecutableExtension("tools.exe\\node"));
}

class FindTest : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return (dir_.path() / relative).string(); }
  std::string pe(const std::string& relative) const { return dir_.write(relative, tinyPeImage()).string(); }
  std::string text(const std::string& relative) const { return dir_.write(relative, "@echo off\r\n").string(); }
  // Joins entries with ':' in order; an empty entry stays an empty field, e.g. {"/m", ""} gives
  // "/m:".
  void searchPath(const std::vector<std::string>& entries) {
    std::string value;
    for (const std::string& e : entries) value += (value.empty() ? "" : ":") + e;
    env_.set("PATH", value);
  }

  rix::testing::TempDir dir_;
  rix::testing::ScopedEnv env_;
};

TEST_F(FindTest, ABareNameIsGlobbedOneLevelBelowOnly) {
  pe("a/node.exe");
  const std::string below = pe("a/lib/node.exe");
  text("a/lib/node.txt");
  searchPath({path("a")});
  EXPECT_THAT(Find("node"), ::testing::Optional(ElementsAre(below)));
  EXPECT_THAT(Find("node.exe"), ::testing::Optional(ElementsAre(path("a/node.exe"))));
}

TEST_F(FindTest, TheExactCandidateMustBeAnImageWithAnExecutableExtension) {
  text("a/fake.exe");
  pe("a/tool.bin");
  searchPath({path("a")});
  EXPECT_THAT(Find("fake.exe"), FailedWithMessage("not found"));
  EXPECT_THAT(Find("tool.bin"), FailedWithMessage("not found"));
}

// A glob match needs only one of the two, so x's image and y's script are both found while z's
// text file is not.
TEST_F(FindTest, GlobMatchesNeedAnImageOrAnExecutableExtension) {
  const std::string image = pe("a/x/tool.bin");
  const std::string script = text("a/y/tool.cmd");
  text("a/z/tool.txt");
  searchPath({path("a")});
  EXPECT_THAT(Find("tool"), ::testing::Optional(ElementsAre(image, script)));
}

TEST_F(FindTest, ReportsEachPathOnceInSearchOrder) {
  const std::string first = pe("b/bin/node.exe");
  const std::string second = pe("a/bin/node.exe");
  // b is listed first and again last, so its match leads and its repeat adds nothing.
  searchPath({path("b"), path("a"), path("b")});
  EXPECT_THAT(Find("tools/node"), ::testing::Optional(ElementsAre(first, second)));
}

// The empty entry stands for the working directory, so the result is relative; the directory is
// restored straight after the call so later tests do not run from it.
TEST_F(FindTest, AnEmptyEntryIsTheWorkingDirectory) {
  pe("cwd/sub/tool.exe");
  searchPath({path("missing"), ""});
  const fs::path previous = fs::current_path();
  fs::current_path(path("cwd"));
  auto found = Find("tool");
  fs::current_path(previous);
  EXPECT_THAT(found, ::testing::Optional(ElementsAre("sub/tool.exe")));
}

TEST_F(FindTest, ExpandsVariablesInSearchPathEntries) {
  const std::string exe = pe("a/node.exe");
  env_.set("SYNC_TEST_TOOLS", path("a"));
  // An entry naming an unset variable gives no matches and does not fail the search.
  searchPath({"%SYNC_TEST_TOOLS%", "%SYNC_TEST_UNSET_VARIABLE%"});
  EXPECT_THAT(Find("node.exe"), ::testing::Optional(ElementsAre(exe)));
}

TEST_F(FindTest, ExceptPatternsDropMatches) {
  const std::string keep = pe("a/x/node.exe");
  pe("a/y/node.exe");
  searchPath({path("a")});
  Options options;
  // Patterns are matched against the whole found path; this one drops a/y.
  options.except = {path("a") + "/y/*"};
  EXPECT_THAT(Find("node", options), ::testing::Optional(ElementsAre(keep)));
  // This pattern's '*' would have to span several directories, so it matches nothing.
  options.except.push_back("*/x/node.exe");  // '*' does not cross '/'
  EXPECT_THAT(Find("node", options), ::testing::Optional(ElementsAre(keep)));
  options.except.push_back(path("a") + "/*/node.exe");
  EXPECT_THAT(Find("node", options), FailedWith(common::errors::Kind::NotFound));
}

TEST_F(FindTest, ATinyTimeoutFailsTheSearch) {
  pe("a/node.exe");
  searchPath({path("a")});
  Options options;
  // One nanosecond runs out before the search ends; the failure carries both the message and the
  // Timeout kind.
  options.timeout = std::chrono::nanoseconds(1);
  EXPECT_THAT(Find("node.exe", options), FailedWithMessage("operation timed out"));
  EXPECT_THAT(Find("node.exe", options), FailedWith(common::errors::Kind::Timeout));
}

TEST_F(FindTest, FollowsALinkedDirectoryOnlyWhenAsked) {
  pe("real/node.exe");
  fs::create_symlink(path("real"), path("link"));
  searchPath({path("link")});
  Options options;
  // By default the linked PATH entry is not entered; with followSymlinks, the match is reported
  // under the link's path, not the target's.
  EXPECT_THAT(Find("node", options), FailedWithMessage("not found"));
  options.followSymlinks = true;
  EXPECT_THAT(Find("node", options), ::testing::Optional(ElementsAre(path("link/node.exe"))));
}

TEST_F(FindTest, NothingFoundIsNotFound) {
  searchPath({path("missing")});
  EXPECT_THAT(Find("node"), FailedWith(common::errors::Kind::NotFound));
  env_.unset("PATH");
  EXPECT_THAT(Find("node"), FailedWithMessage("not found"));
}

}  // namespace
}  // namespace rix::sync::where
