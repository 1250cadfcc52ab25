// The path rules on both styles, as text: the Windows rows hold on every
// host.
#include "worker/module/path/lexical.h"

#include <gtest/gtest.h>

#include <vector>

namespace rix::sync::worker::module::path {
namespace {

struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(PathRulesTest, CleanOnWindows) {
  // Empty gives "."; slashes become backslashes; ".." past the start of a relative path is kept,
  // but past the root it is dropped; a bare drive stays drive-relative as "C:."; a UNC host and
  // share stay whole; a trailing separator goes.
  const Case cases[] = {
      {"", "."},
      {"C:/a//b/./c/..", "C:\\a\\b"},
      {"a\\..\\..\\b", "..\\b"},
      {"\\..\\a", "\\a"},
      {"C:", "C:."},
      {"C:..\\x", "C:..\\x"},
      {"//host/share/x/../y", "\\\\host\\share\\y"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"a/b/", "a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean(c.in, kWindows), c.want);
  }
}

TEST(PathRulesTest, CleanOnPosixKeepsBackslashesAsNameCharacters) {
  // On POSIX a backslash is part of a name, so "c\d" is one element, not two.
  EXPECT_EQ(clean("/a//b/../c\\d/.", kPosix), "/a/c\\d");
  // Leading ".." elements of a relative path are kept; "/.." stops at the root.
  EXPECT_EQ(clean("../../x/..", kPosix), "../..");
  EXPECT_EQ(clean("/..", kPosix), "/");
}

TEST(PathRulesTest, JoinIgnoresEmptyElements) {
  // Empty elements are skipped and the result is cleaned, so "b/../c" joins as "c"; when every
  // element is empty the result is "", not ".".
  EXPECT_EQ(join(std::vector<std::string>{"C:/a", "b/../c", ""}, kWindows), "C:\\a\\c");
  EXPECT_EQ(join(std::vector<std::string>{"", ""}, kWindows), "");
  EXPECT_EQ(join(std::vector<std::string>{"/usr", "", "lib/../bin"}, kPosix), "/usr/bin");
}

TEST(PathRulesTest, BaseAndDir) {
  const struct {
    std::string_view in, base, dir;
  } cases[] = {
      {"C:\\a\\b\\", "b", "C:\\a\\b"},
      {"C:\\a\\b", "b", "C:\\a"},
      {"", ".", "."},
      {"\\\\", "\\", "\\"},
      {"C:\\", "\\", "C:\\"},
      {"file.txt", "file.txt", "."},
      {"\\\\host\\share\\f", "f", "\\\\host\\share\\"},
      {"\\\\host\\share", "\\", "\\\\host\\share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base(c.in, kWindows), c.base);
    EXPECT_EQ(dir(c.in, kWindows), c.dir);
  }
  EXPECT_EQ(base("/a/b//", kPosix), "b");
  EXPECT_EQ(base("///", kPosix), "/");
  EXPECT_EQ(base("a\\b", kPosix), "a\\b");
  EXPECT_EQ(dir("/a/b", kPosix), "/a");
  EXPECT_EQ(dir("/a", kPosix), "/");
}

TEST(PathRulesTest, AbsoluteTakesTheWorkingDirectoryWhereNeeded) {
  const struct {
    std::string_view in, want;
  } windows[] = {
      {"x\\..\\y", "C:\\work\\y"},
      {"", "C:\\work"},
      {"D:\\a\\.", "D:\\a"},
      {"\\top", "C:\\top"},
      {"c:rel", "C:\\work\\rel"},
      {"D:rel", "D:\\rel"},
      {"\\\\srv\\sh\\a", "\\\\srv\\sh\\a"},
  };
  for (const auto& c : windows) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(absolute(c.in, "C:\\work", kWindows), c.want);
  }
  // On POSIX ".." climbs out of the working directory, and an absolute path is only cleaned.
  EXPECT_EQ(absolute("../x", "/home/u", kPosix), "/home/x");
  EXPECT_EQ(absolute("/etc//x", "/home/u", kPosix), "/etc/x");
}

}  // namespace
}  // namespace rix::sync::worker::module::path
