/*
 * Tests three file system helpers, each with a table of cases written into a fresh TempDir and a
 * SCOPED_TRACE naming any failing row. isExecutable decides from a file's PE headers whether it
 * can run. Exists treats only a path proven missing as absent. Match is a glob matcher whose
 * wildcards stop at '/'.
 */
#include "fsutil/fsutil.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tiny_pe.h"

namespace rix::sync::fsutil {
namespace {

using rix::testing::TempDir;
using rix::testing::tinyPeImage;

// Each row changes one header field of the tiny image from tinyPeImage: the machine value, the
// signature, the MZ bytes, the length or the NT header offset. A machine value of zero is refused.
// Offsets that point past the end of the file, or that are huge, are refused rather than read.
TEST(IsExecutable, ChecksThePeHeaders) {
  TempDir dir;
  std::string noSignature = tinyPeImage();
  // Changing the byte just after kTinyPeOffset spoils the signature there, while the rest of the
  // image stays valid.
  noSignature[rix::testing::kTinyPeOffset + 1] = 'X';
  std::string noMz = tinyPeImage();
  noMz[0] = 'Z';
  std::string truncated = tinyPeImage();
  truncated.pop_back();  // the COFF header ends past the file
  // NT headers far behind the DOS stub, past any fixed header window.
  constexpr std::uint32_t kFar = 0x11000;
  // The image is built with its header offset set to kFar, cut to exactly kFar bytes, then given
  // the real headers of a normal image. The headers therefore really start at kFar, and the check
  // must follow the offset that far and accept it.
  std::string far = tinyPeImage(rix::testing::kMachineArm64, kFar);
  far.resize(kFar);
  far += tinyPeImage().substr(rix::testing::kTinyPeOffset);
  const struct {
    const char* name;
    std::string content;
    bool executable;
  } cases[] = {
      {"tiny.exe", tinyPeImage(), true},
      {"x64.exe", tinyPeImage(0x8664), true},
      {"machine0.exe", tinyPeImage(0), false},
      {"nosig.exe", noSignature, false},
      {"nomz.exe", noMz, false},
      {"truncated.exe", truncated, false},
      {"lfanew-far.exe", far, true},
      {"lfanew-past-end.exe", tinyPeImage(rix::testing::kMachineArm64, 0x1000), false},
      {"lfanew-huge.exe", tinyPeImage(rix::testing::kMachineArm64, 0xFFFFFFFF), false},
      {"short.exe", "MZ", false},
      {"empty.exe", "", false},
      {"script.cmd", "@echo off\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isExecutable(dir.write(c.name, c.content).string()), c.executable);
  }
  // A missing path and a directory both give false rather than an error.
  EXPECT_FALSE(isExecutable((dir.path() / "missing.exe").string()));
  EXPECT_FALSE(isExecutable(dir.path().string()));
}

// A relative name is looked up against the current directory.
TEST(IsExecutable, ResolvesRelativePaths) {
  TempDir dir;
  dir.write("rel.exe", tinyPeImage());
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const bool found = isExecutable("rel.exe");
  // The old directory is restored before the expectation, so later tests do not run inside this
  // TempDir, which is removed when the test ends.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(found);
}

// A dangling link, a path below a regular file and the empty string all count as missing.
TEST(Exists, OnlyAMissingPathDoesNotExist) {
  TempDir dir;
  const auto file = dir.write("file.txt", "x");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_TRUE(Exists(file.string()));
  EXPECT_TRUE(Exists(dir.path().string()));
  EXPECT_FALSE(Exists((dir.path() / "missing").string()));
  EXPECT_FALSE(Exists((dir.path() / "dangling").string()));  // the link is followed
  EXPECT_FALSE(Exists((file / "below").string()));
  EXPECT_FALSE(Exists(""));
}

TEST(Exists, APathThatCannotBeReadCountsAsExisting) {
  // A link loop fails with "too many levels of symbolic links", not with
  // "does not exist".
  TempDir dir;
  std::filesystem::create_symlink(dir.path() / "b", dir.path() / "a");
  std::filesystem::create_symlink(dir.path() / "a", dir.path() / "b");
  // Exists returns true here because the lookup fails for a reason other than absence.
  EXPECT_TRUE(Exists((dir.path() / "a").string()));
}

TEST(Match, FollowsThePatternRules) {
  enum Expect { No, Yes, Bad };
  const struct {
    const char* pattern;
    const char* name;
    Expect expect;
  } cases[] = {
      {"abc", "abc", Yes},
      {"*", "abc", Yes},
      {"*c", "abc", Yes},
      {"a*", "a", Yes},
      {"a*", "abc", Yes},
      {"a*", "ab/c", No},
      {"a*/b", "abc/b", Yes},
      {"a*/b", "a/c/b", No},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", Yes},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", Yes},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", No},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", No},
      {"a*b?c*x", "abxbbxdbxebxczzx", Yes},
      {"a*b?c*x", "abxbbxdbxebxczzy", No},
      {"ab[c]", "abc", Yes},
      {"ab[b-d]", "abc", Yes},
      {"ab[e-g]", "abc", No},
      {"ab[^c]", "abc", No},
      {"ab[^e-g]", "abc", Yes},
      {"a\\*b", "a*b", Yes},
      {"a\\*b", "ab", No},
      {"a?b", "a\u263ab", Yes},
      {"a[^a]b", "a\u263ab", Yes},
      {"a???b", "a\u263ab", No},
      {"[a-\u03b6]*", "\u03b1", Yes},
      {"*[a-\u03b6]", "A", No},
      {"a?b", "a/b", No},
      {"a*b", "a/b", No},
      {"[\\]a]", "]", Yes},
      {"[\\-]", "-", Yes},
      {"[x\\-]", "-", Yes},
      {"[x\\-]", "z", No},
      {"*x", "xxx", Yes},
      {"*.exe", "/usr/bin/node.exe", No},
      {"/usr/*/node.*", "/usr/bin/node.exe", Yes},
      {"[]a]", "]", Bad},
      {"[-]", "-", Bad},
      {"[x-]", "x", Bad},
      {"\\", "a", Bad},
      {"[a-b-c]", "a", Bad},
      {"[", "a", Bad},
      {"[^bc", "a", Bad},
      {"a[", "a", Bad},
      {"a[", "ab", Bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    // Only Yes maps to true, so a malformed pattern must report no match, just as a No row does.
    EXPECT_EQ(Match(c.pattern, c.name), c.expect == Yes);
  }
}

}  // namespace
}  // namespace rix::sync::fsutil
