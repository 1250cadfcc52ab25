// The release feed: entries, which of them are offered, version order, and
// the installed manager's version.
#include "update/releases.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/settings/snapshot.h"
#include "common/timestamp/timestamp.h"
#include "support/matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::sync::update {
namespace {

using namespace std::chrono_literals;
using ::rix::testing::ScopedEnv;
using ::rix::testing::TempDir;

// Parts compare as numbers after a leading lower-case v is dropped; missing parts count as 0, so
// "1.2" equals "1.2.0", and a fourth part plays no role.
TEST(SemverGT, ThreePartsAndShorterVersions) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"v1.2.3", "1.2.2", true},   {"1.2.3", "v1.2.3", false}, {"1.10.0", "1.9.9", true},
      {"2.0.0", "10.0.0", false},  {"1.2.3-beta", "1.2.2", false},  // "3-beta" counts as 0
      {"1.3", "1.2.9", true},      {"1.2", "1.2.0", false},    {"1", "0.9.9", true},
      {"", "1.0.0", false},        {"V1.0.0", "0.0.1", false},  // only a lower-case v is dropped
      {"1.0.0.9", "1.0.0", false}, {"1.0.1", "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " > " + c.b);
    EXPECT_EQ(SemverGT(c.a, c.b), c.want);
  }
}

// Titles and hrefs are trimmed, and a blank href is passed over for the next link; the second
// entry has no link at all, so its URL is empty.
TEST(ParseReleaseFeed, EntriesLinksAndDates) {
  auto got = ParseReleaseFeed(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Releases</title>
  <entry><title> v1.2.3 </title><link href="  "/><link href=" https://x/v1.2.3 "/><updated>2024-01-02T12:00:00Z</updated></entry>
  <entry><title>v1.2.2</title><updated>Tue, 02 Jan 2024 12:00:00 GMT</updated></entry>
</feed>)");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Version, "v1.2.3");
  EXPECT_EQ((*got)[0].URL, "https://x/v1.2.3");
  ASSERT_TRUE((*got)[0].Date);
  // The Z suffix is honoured, giving noon UTC on 2 January 2024.
  EXPECT_EQ(*(*got)[0].Date, std::chrono::sys_days(std::chrono::year(2024) / 1 / 2) + 12h);
  EXPECT_EQ((*got)[1].URL, "");
  EXPECT_FALSE((*got)[1].Date);  // release dates are RFC 3339 only

  // Only an Atom <feed> root is accepted; any other root fails with both element names in the
  // message.
  auto rss = ParseReleaseFeed("<rss><channel/></rss>");
  ASSERT_FALSE(rss);
  EXPECT_EQ(rss.error().message(), "expected element type <feed> but have <rss>");
}

// An entry is kept when it is dated after the cut-off and is newer than the installed version;
// undated entries drop out, feed order is kept, and the limit caps the count.
TEST(SelectReleases, NewerDatedAfterTheCutOffUpToTheLimit) {
  const TimePoint t0 = std::chrono::system_clock::now();
  const std::vector<Release> feed{
      {"v3.0.0", "u3", t0 - 1h},   // older than the cut-off
      {"v2.1.0", "u21", t0 + 1h},  // kept
      {"v1.0.0", "u1", t0 + 2h},   // not newer than the installed version
      {"v2.2.0", "u22", std::nullopt},
      {"v2.0.1", "u201", t0 + 3h},
  };
  auto versions = [](const std::vector<Release>& rs) {
    std::vector<std::string> v;
    for (const Release& r : rs) v.push_back(r.Version);
    return v;
  };
  using ::testing::ElementsAre;
  EXPECT_THAT(versions(SelectReleases(feed, {t0, "1.5.0", 1})), ElementsAre("v2.1.0"));
  EXPECT_THAT(versions(SelectReleases(feed, {t0, "1.5.0", 10})), ElementsAre("v2.1.0", "v2.0.1"));
  // With no installed version, every dated entry after the cut-off passes, v1.0.0 included, since
  // SemverGT ranks "" below these versions.
  EXPECT_THAT(versions(SelectReleases(feed, {t0, "", 10})), ElementsAre("v2.1.0", "v1.0.0", "v2.0.1"));
  // A limit of 0 stops after the first entry, whatever it gave.
  EXPECT_THAT(versions(SelectReleases(feed, {t0 - 2h, "", 0})), ElementsAre("v3.0.0"));
  // Here the first entry fails the date test, so the limit of 0 leaves nothing.
  EXPECT_THAT(versions(SelectReleases(feed, {t0, "", 0})), ElementsAre());
}

// Both settings are trimmed; a blank feed URL falls back to the built-in default, and an
// unparseable last-check time falls back to the current time.
TEST(Settings, FeedUrlAndLastCheck) {
  common::settings::Settings record;
  record.ReleaseFeedURL = "  https://feeds.example.test/releases ";
  record.LastUpdateCheck = " 2024-01-02 12:00:00 ";
  {
    common::settings::ScopedSettings scoped(record);
    EXPECT_EQ(releaseFeedURL(), "https://feeds.example.test/releases");
    EXPECT_EQ(LastCheckDate(), *common::timestamp::parseLocalTimestamp("2024-01-02 12:00:00"));
  }
  record.ReleaseFeedURL = "   ";
  record.LastUpdateCheck = "yesterday";
  common::settings::ScopedSettings scoped(record);
  EXPECT_EQ(releaseFeedURL(), "https://update.rix.brindlesoftware.com/releases");
  const TimePoint before = std::chrono::system_clock::now();
  EXPECT_GE(LastCheckDate(), before);
}

// The script's name holds a space and "$(x)", so the version is read only if that path is started
// directly and not expanded by a shell.
TEST(CurrentVersion, AsksTheManagerWithoutAShell) {
  TempDir dir;
  auto script = [&](const std::string& name, const std::string& body) {
    auto p = dir.write(name, "#!/bin/sh\n" + body);
    // Owner read, write and execute, so the script can be started as a program.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  };
  ScopedEnv env;
  env.set("RIX_EXE_PATH", script("rix $(x).exe", "[ \"$1\" = --version ] && echo '  1.2.2 ' && echo warn >&2\n"));
  auto v = CurrentVersion();
  ASSERT_TRUE(v) << v.error().message();
  // stdout and stderr are joined and only the outer whitespace is trimmed: the leading spaces go,
  // but the space before the newline stays.
  EXPECT_EQ(v.value(), "1.2.2 \nwarn");

  // A non-zero exit is an error naming the status, and a path that does not exist is NotFound.
  env.set("RIX_EXE_PATH", script("broken.exe", "exit 3\n"));
  EXPECT_THAT(CurrentVersion(), ::rix::testing::FailedWithMessage(::testing::HasSubstr("exit status 3")));
  env.set("RIX_EXE_PATH", (dir.path() / "missing.exe").string());
  EXPECT_THAT(CurrentVersion(), ::rix::testing::FailedWith(common::errors::Kind::NotFound));
}

}  // namespace
}  // namespace rix::sync::update
