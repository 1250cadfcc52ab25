/*
 * Covers small command helpers: reading a stored announcement watermark with a fallback to now,
 * cleaning notification text, reading the DisableAnnouncements setting, mapping Windows kernel
 * versions to a release number, listing architecture-qualified asset paths, and finding an HTTP
 * status inside wrapped errors. The registry-backed tests run on the SettingsTest fixture or a
 * RegistrySandbox. The asset test points runtimeAssetArchDir at a fixed directory and restores it
 * on teardown.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/announcements.h"
#include "commands/arch_assets.h"
#include "commands/http_status.h"
#include "commands/windows_version.h"
#include "common/timestamp/timestamp.h"
#include "common/settings/settings_fixture.h"
#include "platform/registry_store.h"
#include "support/registry_sandbox.h"

namespace rix::sync::commands {
namespace {

using namespace std::chrono_literals;
using Strs = std::vector<std::string>;
using common::settings::SettingsTest;

TEST(AnnouncementWatermark, AStoredTimeOrNow) {
  // The stored text is trimmed and read as a local "YYYY-MM-DD HH:MM:SS" time.
  const auto t = announcementWatermark(" 2026-03-01 08:30:00\n");
  EXPECT_EQ(common::timestamp::formatLocalTimestamp(t), "2026-03-01 08:30:00");
  // Blank text, an ISO "T" form, Feb 30 and hour 24 all fall back to the current time, which is
  // checked by taking a clock reading before and after the call.
  for (const char* damaged : {"", "  ", "yesterday", "2026-03-01T08:30:00", "2026-02-30 08:30:00", "2026-03-01 24:00:00"}) {
    SCOPED_TRACE(damaged);
    const auto before = std::chrono::system_clock::now();
    const auto got = announcementWatermark(damaged);
    EXPECT_GE(got, before);
    EXPECT_LE(got, std::chrono::system_clock::now());
  }
}

// Entities are decoded before tags are stripped, so escaped tags such as "&lt;b&gt;" are removed
// too. "&amp" works without its semicolon, and hex and decimal numeric entities are decoded. "< 3
// >" counts as a tag and leaves two spaces. The invalid byte 0xFF passes through unchanged.
TEST(SanitizeNotificationText, DecodesThenStripsTagsThenTrims) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"&lt;b&gt;New&lt;/b&gt; release ", "New release"},  // decoded before the tags go
      {"<p>Node &amp; npm</p>\n", "Node & npm"},
      {"Tom &amp Jerry &#x2014; &#60;i>x&#x3C;/i>", "Tom & Jerry \xE2\x80\x94 x"},
      {"&nbsp;v24&nbsp;", "v24"},  // the decoded blanks are trimmed too
      {"2 < 3 > 1", "2  1"},
      {"<a href=\"x\">\xE2\x9C\x93 \xFF</a>", "\xE2\x9C\x93 \xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitizeNotificationText(c.in), c.out) << c.in;
  }
}

class AnnouncementsDisabledTest : public SettingsTest {};

// A string counts as true when, after trimming, it is "true" in any case or "1", while "yes" does
// not count. A DWORD 1 disables announcements and 0 does not.
TEST_F(AnnouncementsDisabledTest, ReadsTheSettingLeniently) {
  EXPECT_FALSE(announcementsDisabled());  // the default
  struct Case {
    common::registry::Input stored;
    bool disabled;
  };
  const Case cases[] = {
      {std::string(" TRUE "), true}, {std::string("1"), true},  {std::string("yes"), false},
      {std::uint32_t{1}, true},      {std::uint32_t{0}, false}, {std::string("false"), false},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same user value, so only the current case's setting is read.
    put(user(), "DisableAnnouncements", c.stored);
    EXPECT_EQ(announcementsDisabled(), c.disabled) << common::registry::typeName(c.stored);
  }
}

// Version 10.0 maps to 11 from build 22000 up and to 10 below it. Versions 6.2 and 6.3 map to 8.
// Version 6.1 and anything older, for example 5.1, map to 7.
TEST(WinMajorVersion, MapsKernelVersions) {
  struct Case {
    std::uint32_t major, minor, build;
    int want;
  };
  const Case cases[] = {
      {10, 0, 22000, 11}, {10, 0, 26100, 11}, {10, 0, 21999, 10}, {10, 0, 14393, 10},
      {6, 3, 9600, 8},    {6, 2, 9200, 8},    {6, 1, 7601, 7},    {5, 1, 2600, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowsMajorFromVersion(c.major, c.minor, c.build), c.want)
        << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(WinMajorVersion, ReadsTheSystemsVersionNumbers) {
  rix::testing::RegistrySandbox registry;
  // With no version values in the registry, the result is 11.
  EXPECT_EQ(winMajorVersion(), 11);  // nothing recorded: a current system
  auto store = platform::RegistryStore::current();
  auto key = store.createKey(platform::RegistryHive::LocalMachine,
                             "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", platform::regaccess::kAllAccess);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->setValue("CurrentMajorVersionNumber", platform::dwordValue(10)).has_value());
  ASSERT_TRUE(key->setValue("CurrentMinorVersionNumber", platform::dwordValue(0)).has_value());
  ASSERT_TRUE(key->setValue("CurrentBuildNumber", platform::stringValue("14393")).has_value());
  EXPECT_EQ(winMajorVersion(), 10);
  // Only the major and minor numbers change here. Build 14393 stays, and version 6.3 then maps to
  // 8.
  ASSERT_TRUE(key->setValue("CurrentMajorVersionNumber", platform::dwordValue(6)).has_value());
  ASSERT_TRUE(key->setValue("CurrentMinorVersionNumber", platform::dwordValue(3)).has_value());
  EXPECT_EQ(winMajorVersion(), 8);
}

class ArchAssetCandidates : public ::testing::Test {
 protected:
  // The function buildArchDir itself is put back, not a value it returned, so later tests see the
  // build's real directory.
  void TearDown() override { runtimeAssetArchDir = buildArchDir; }
  // The lambda captures dir by value, so it stays valid after archIs returns.
  static void archIs(std::string dir) {
    runtimeAssetArchDir = [dir] { return dir; };
  }
};

// Candidates come in the order arch/remote, sync/arch/remote, remote, sync/remote. The remote path
// is trimmed, backslashes become slashes and leading separators are dropped. A remote that already
// starts with the arch directory, matched in any case, gets no unprefixed forms. One starting with
// "sync/" in any case gets no extra sync prefix. The arch directory is trimmed of blanks and
// slashes and lower-cased. Duplicates are removed, and an empty remote yields nothing.
TEST_F(ArchAssetCandidates, QualifiesByArchitectureAndSyncFolder) {
  struct Case {
    std::string arch, remote;
    Strs want;
  };
  const Case cases[] = {
      {"arm64", "news.dll", {"arm64/news.dll", "sync/arm64/news.dll", "news.dll", "sync/news.dll"}},
      {"arm64", "checks/core.dll",
       {"arm64/checks/core.dll", "sync/arm64/checks/core.dll", "checks/core.dll", "sync/checks/core.dll"}},
      {"arm64", "arm64/news.dll", {"arm64/news.dll", "sync/arm64/news.dll"}},
      {"arm64", "sync/news.dll", {"arm64/sync/news.dll", "sync/news.dll"}},
      {"arm64", " ARM64\\x.dll", {"ARM64/x.dll", "sync/ARM64/x.dll"}},  // keeps its own case
      {"amd64", "\\\\news.dll ", {"amd64/news.dll", "sync/amd64/news.dll", "news.dll", "sync/news.dll"}},
      {" /AMD64/ ", "news.dll", {"amd64/news.dll", "sync/amd64/news.dll", "news.dll", "sync/news.dll"}},
      {"", "news.dll", {"news.dll", "sync/news.dll"}},
      {"arm64", "arm64", {"arm64", "sync/arm64"}},
      {"arm64", "SYNC/news.dll", {"arm64/SYNC/news.dll", "SYNC/news.dll"}},
      {"arm64", "sync/arm64/a.js", {"arm64/sync/arm64/a.js", "sync/arm64/a.js"}},
      {"sync", "x.dll", {"sync/x.dll", "sync/sync/x.dll", "x.dll"}},  // the last, a duplicate, dropped
      {"arm64", " / ", {}},
      {"arm64", "", {}},
  };
  for (const Case& c : cases) {
    archIs(c.arch);
    EXPECT_EQ(archAssetCandidates(c.remote), c.want) << "arch " << c.arch << ", " << c.remote;
  }
}

TEST_F(ArchAssetCandidates, TheBuildsOwnDirectoryIsAKnownName) {
  // The allowed names follow Go's GOARCH spellings.
  EXPECT_THAT(buildArchDir(), ::testing::AnyOf("amd64", "arm64", "386", "arm", "riscv64"));
}

TEST(HttpStatusError, IsFoundThroughWrapping) {
  // Each wrap puts its context and ": " in front of the inner message.
  const Error e = common::errors::wrap("download news.dll", common::errors::wrap("root 1", httpStatusError(404)));
  EXPECT_EQ(e.message(), "download news.dll: root 1: HTTP 404");
  const HttpStatusError* status = common::errors::as<HttpStatusError>(e);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Code, 404);
  // A plain Error with the same text does not match, because the match is by type and not by
  // message.
  EXPECT_EQ(common::errors::as<HttpStatusError>(common::errors::Error("HTTP 404")), nullptr);
}

}  // namespace
}  // namespace rix::sync::commands
