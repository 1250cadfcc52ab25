/*
 * Tests how the InstallRoot setting feeds every other root. The install root is trimmed, its
 * environment variables are expanded and it is lexically normalised. The data root is the parent
 * of the install root, and the sync, metadata and sync-asset paths hang off the data root. A
 * default applies when nothing is stored. A blank or wrongly typed value makes every derived root
 * fail with the same message, and computing the paths creates nothing on disk.
 */
#include "commands/roots.h"

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/settings/settings_fixture.h"
#include "support/matchers.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::settings::SettingsTest;
using ::rix::testing::FailedWithMessage;

class RootsTest : public SettingsTest {
 protected:
  // Writes the value into the user scope of the SettingsTest fixture, where the root functions
  // read it.
  void setRoot(common::registry::Input value) {
    put(user(), "InstallRoot", std::move(value));
  }
};

// The cases show that a trailing slash is dropped and that "//", "." and ".." collapse. "/" is its
// own parent. A relative "installs" has "." as its data root. Both $VAR and ${VAR} forms are
// expanded.
TEST_F(RootsTest, EveryRootDerivesFromTheInstallRoot) {
  struct Case {
    std::string root;
    std::string install, data;
  };
  env_.set("SYNC_TEST_DRIVE", "/srv");
  const Case cases[] = {
      {"/Data/rix/installs", "/Data/rix/installs", "/Data/rix"},
      {"  /Data/rix/installs/  ", "/Data/rix/installs", "/Data/rix"},
      {"/Data//rix/./x/../installs", "/Data/rix/installs", "/Data/rix"},
      {"/", "/", "/"},  // a volume root is its own directory
      {"$SYNC_TEST_DRIVE/rix/installs", "/srv/rix/installs", "/srv/rix"},
      {"${SYNC_TEST_DRIVE}/installs", "/srv/installs", "/srv"},
      {"installs", "installs", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    setRoot(c.root);
    EXPECT_EQ(installRoot().value_or("?"), c.install);
    EXPECT_EQ(dataRoot().value_or("?"), c.data);
    EXPECT_EQ(syncRoot().value_or("?"), fs::path(c.data) / ".sync");
    EXPECT_EQ(metadataRoot().value_or("?"), fs::path(c.data) / ".cache" / "metadata");
    EXPECT_EQ(syncAssetPath({"checks", "manifest.json"}).value_or("?"),
              fs::path(c.data) / ".sync" / "checks" / "manifest.json");
  }
}

TEST_F(RootsTest, TheDefaultRootIsTheManagersInstallsFolder) {
  // With nothing stored, the install root lies under the fixture's AppData folder, and .sync sits
  // beside it.
  const fs::path folder = appData_.path() / "Brindle Software" / "rix";
  EXPECT_EQ(installRoot().value_or("?"), folder / "installs");
  EXPECT_EQ(syncRoot().value_or("?"), folder / ".sync");
}

TEST_F(RootsTest, AnUnusableRootFailsEveryRootBuiltOnIt) {
  struct Case {
    common::registry::Input stored;
    std::string message;
  };
  // An unset variable expands to empty text, so the result fails the same way as a blank value.
  env_.unset("SYNC_TEST_UNSET");
  const Case cases[] = {
      {std::string("${SYNC_TEST_UNSET}"), "install root is empty"},
      {std::string("   "), "install root is empty"},
      {std::uint32_t{7}, "install root is uint64, not string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    setRoot(c.stored);
    EXPECT_THAT(installRoot(), FailedWithMessage(c.message));
    EXPECT_THAT(dataRoot(), FailedWithMessage(c.message));
    EXPECT_THAT(metadataRoot(), FailedWithMessage(c.message));
    EXPECT_THAT(syncAssetPath({"news.dll"}), FailedWithMessage(c.message));
  }
}

TEST_F(RootsTest, NothingIsCreated) {
  setRoot((appData_.path() / "a" / "installs").string());
  ASSERT_TRUE(syncAssetPath({"x.dll"}).has_value());
  ASSERT_TRUE(metadataRoot().has_value());
  // The parent "a" folder does not exist after the calls, so the paths are computed without
  // creating directories.
  EXPECT_FALSE(fs::exists(appData_.path() / "a"));
}

TEST(ProgramRoot, IsTheDirectoryAboveTheExecutablesDirectory) {
  // This test runs from <build>/bin.
  auto root = programRoot();
  ASSERT_TRUE(root.has_value()) << root.error().message();
  // Both sides are made canonical first, so differences in links or spelling do not break the
  // comparison. The next line checks that the returned path is already lexically normal.
  EXPECT_EQ(fs::weakly_canonical(*root), fs::weakly_canonical(SYNC_BINARY_DIR));
  EXPECT_EQ(*root, root->lexically_normal());
}

}  // namespace
}  // namespace rix::sync::commands
