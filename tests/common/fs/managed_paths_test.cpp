/*
 * Tests how managed paths are judged: depth below the volume root, safe roots taken from the user
 * folder variables, risk from depth or cross-user write, and the warnings printed for risky
 * install roots. Paths one or two levels down are risky without any file being read; deeper ones
 * are read for mode and ACL. A safe root clears risk, while the cross-user write check still
 * reports it.
 */
#include "common/fs/managed_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fs/root_warnings.h"
#include "common/fs/volume_paths.h"
#include "fs_fixture.h"

namespace rix::common::fs {
namespace {

using namespace internal;
using platform::posix::AclList;

// Depth counts components after lexical normalisation, so "//", ".." and "." add nothing; relative
// or empty paths give -1.
TEST(VolumePaths, DepthBelowTheVolumeRoot) {
  struct Case {
    const char* path;
    int depth;
  } cases[] = {
      {"/", 0}, {"//", 0}, {"/rix", 1}, {"/rix/", 1}, {"/opt/rix", 2}, {"/opt//x/../rix/.", 2},
      {"/opt/rix/installs", 3}, {"rix", -1}, {"./opt/rix", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathDepthFromVolume(c.path), c.depth);
    EXPECT_EQ(isDriveRoot(c.path), c.depth == 0);
    EXPECT_EQ(isDriveRootChild(c.path), c.depth == 1);
  }
}

// Matching ignores case and works on whole components. A trailing slash is ignored and the root
// itself is covered, but a sibling like LocalLow or the parent is not.
TEST_F(ManagedDirTest, SafeRootsComeFromTheUsersFolders) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
    const char* path;
    bool safe;
  } cases[] = {
      {"LOCALAPPDATA", "/Users/Me/AppData/Local", "/users/me/appdata/local/rix/installs", true},
      {"LOCALAPPDATA", "/Users/Me/AppData/Local/", "/Users/Me/AppData/Local", true},
      {"LOCALAPPDATA", "/Users/Me/AppData/Local", "/Users/Me/AppData/LocalLow/rix", false},
      {"LOCALAPPDATA", "/Users/Me/AppData/Local", "/Users/Me/AppData", false},
      // Empty or relative values name no directory and make nothing safe.
      {"LOCALAPPDATA", "", "/opt/rix", false},
      {"LOCALAPPDATA", "", "rix", false},
      {"USERPROFILE", "rel", "rel/rix", false},
      // A volume root as a safe root covers only itself.
      {"ProgramFiles", "/", "/opt/rix", false},
      {"ProgramFiles(x86)", "/Program Files (x86)", "/Program Files (x86)/rix", true},
      // Unset, the profile is the home directory.
      {"HOME", "/home/me", "/home/me/rix", true},
      {"HOME", "", "/opt/rix", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value + " " + c.path);
    // Each case sets one variable on top of the fixture's settings, where the other folder
    // variables are unset and HOME names a missing directory.
    rix::testing::ScopedEnv env;
    env.set(c.name, c.value);
    EXPECT_EQ(isUnderSafeManagedRoot(c.path), c.safe);
  }
}

TEST_F(ManagedDirTest, RiskByDepthThenByPermissions) {
  // Next to the volume root, a path is risky before anything is read: these
  // do not even exist.
  EXPECT_TRUE(IsRiskyManagedPath("/rix-missing-for-test"));
  EXPECT_TRUE(IsRiskyManagedPath("/opt/rix-missing-for-test"));
  EXPECT_FALSE(IsRiskyManagedPath("/opt/rix-missing-for-test/installs"));
  EXPECT_FALSE(IsRiskyManagedPath(""));
  EXPECT_FALSE(IsRiskyManagedPath("."));
  // The volume root's risk is the same answer as its cross-user write check.
  EXPECT_EQ(IsRiskyManagedPath("/"), AllowsCrossUserWrite("/"));

  const auto privateDir = dir("private", 0755);
  const auto groupWritable = dir("group", 0775);
  const auto aclWritable = dir("acl", 0755);
  ASSERT_TRUE(platform::posix::setAcl(aclWritable, AclList::Access, "u::rwx,u:65534:rwx,g::r-x,m::r-x,o::r-x"));
  EXPECT_FALSE(IsRiskyManagedPath(privateDir));
  EXPECT_TRUE(IsRiskyManagedPath(groupWritable));
  // Mode 0755 alone is not enough: a named ACL entry for nobody still makes the directory risky.
  EXPECT_TRUE(IsRiskyManagedPath(aclWritable));
  EXPECT_TRUE(AllowsCrossUserWrite(aclWritable));
  EXPECT_FALSE(AllowsCrossUserWrite(temp_.path() / "missing"));

  // A safe root clears the risk, but the cross-user write check does not depend on it.
  env_.set("LOCALAPPDATA", temp_.path().string());
  EXPECT_FALSE(IsRiskyManagedPath(groupWritable));
  EXPECT_TRUE(AllowsCrossUserWrite(groupWritable));
}

TEST_F(ManagedDirTest, RootWarnings) {
  const auto shared = dir("shared", 0777);
  struct Case {
    std::string root;
    std::string warning;
  } cases[] = {
      {"/installs",
       "warning: install root \"/installs\" places RIX runtime data on drive root \"/\". Prefer a nested path such as "
       "/rix/installs.\n"},
      {"/opt/../rix//", "warning: install root \"/rix\" places RIX runtime data on drive root \"/\". Prefer a nested "
                        "path such as /rix/installs.\n"},
      {"/rix/installs", ""},
      {shared.string(), "warning: install root \"" + shared.string() +
                            "\" is writable by other users. Prefer %LOCALAPPDATA%/Brindle Software/rix/installs (or a "
                            "private Program Files path). Shared writable roots enable version-dir planting.\n"},
      {dir("private", 0755).string(), ""},
      {(temp_.path() / "missing").string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    ::testing::internal::CaptureStderr();
    // Each root triggers at most one of the two warnings. The layout warning prints the normalised
    // path, and private or missing roots print nothing.
    WarnRiskyRootLayout(c.root);
    WarnSharedWritableRoot(c.root);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
  }
  EXPECT_TRUE(HasRiskyDataRootLayout("/"));
  EXPECT_FALSE(HasRiskyDataRootLayout(""));
}

}  // namespace
}  // namespace rix::common::fs
