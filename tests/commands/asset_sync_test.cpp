// The pieces of `update` that decide what is fetched and what may stay in
// the sync directory; whole runs against nginx are in tests/e2e/update.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/asset_download.h"
#include "commands/etag_download.h"
#include "commands/http_status.h"
#include "commands/manifest_assets.h"
#include "support/servers/fixture_server.h"
#include "support/servers/loopback.h"
#include "support/temp_dir.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using rix::testing::FixtureServer;

// SHA-256 of "payload".
constexpr std::string_view kPayloadDigest = "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5";

// Surrounding blanks and quotes are stripped, including doubled quotes ("\"\"abc\"\"" gives abc),
// after an optional upper-case W/ prefix. With lower-case w/ the prefix stays and only the
// trailing quote goes.
TEST(AssetSyncHelpers, NormalizeETag) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"W/\"abc\"", "abc"}, {"  \"abc\"  ", "abc"}, {"W/ \"abc\" ", "abc"}, {"\"\"abc\"\"", "abc"},
      {"abc", "abc"},       {"", ""},               {"w/\"abc\"", "w/\"abc"},  // only "W/" marks a weak tag
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeETag(c.in), c.want) << c.in;
}

TEST(AssetSyncHelpers, ETagSidecarIsNamedAfterTheURL) {
  // Pins the exact sidecar name for one URL, so any change to how the name is derived from the URL
  // shows up here.
  EXPECT_EQ(etagFileName("http://assets.test/sync/update.dll"), "8149d337d584a06b089334c46b435259b6dcff3a.etag");
}

// The remote path's base name decides, whatever its case and whichever separator it uses. A blank
// remote falls back to the local name. In the last row the remote name wins, so a local catalog
// name alone is not enough.
TEST(AssetSyncHelpers, HashCatalogIsKnownByItsBaseName) {
  struct Case {
    std::string_view remote, local;
    bool want;
  } cases[] = {
      {"assets-manifest.json", "/s/x", true},  {"sync/ASSETS-MANIFEST.JSON", "", true},
      {"a\\assets-manifest.json", "", true},   {"  ", "/s/Assets-Manifest.json", true},
      {"checks/manifest.json", "/s/assets-manifest.json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSyncHashCatalog(c.remote, c.local), c.want) << c.remote << " " << c.local;
}

// CORE.DLL and core.dll differ only in case and count once, the blank entry is dropped, and the
// nested "file" key is found.
TEST(AssetSyncHelpers, ManifestFilesAreListedOnceEach) {
  auto files = extractManifestFiles(
      R"({"files": {"a": "core.dll", "b": "CORE.DLL", "c": "  "}, "nested": [{"file": "sub/x.dll"}]})");
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_THAT(*files, UnorderedElementsAre("core.dll", "sub/x.dll"));
  EXPECT_FALSE(extractManifestFiles("{ not json"));
}

// Writes test files into a temporary directory that is created fresh for each test.
class AssetFiles : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, std::string_view content) { return dir_.write(name, content); }
  rix::testing::TempDir dir_;
};

// The catalog passes with an empty digest map. Any other asset fails, first for lack of a digest,
// then for a wrong one (64 zeros).
TEST_F(AssetFiles, OnlyTheHashCatalogGoesUnchecked) {
  const fs::path catalog = put("assets-manifest.json", "{}");
  const fs::path payload = put("news.dll", "payload");
  EXPECT_TRUE(verifyDownloadedAsset(catalog, "assets-manifest.json", {}));

  auto missing = verifyDownloadedAsset(payload, "news.dll", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing SHA-256 digest in sync manifest for news.dll");
  EXPECT_FALSE(verifyDownloadedAsset(payload, "news.dll", {{"news.dll", std::string(64, '0')}}));
  // An architecture copy is vouched for under the generic name too.
  EXPECT_TRUE(verifyDownloadedAsset(payload, "amd64/news.dll", {{"news.dll", std::string(kPayloadDigest)}}));
}

// Downloads against a server that can misbehave on demand, each call as one
// run of `update` would make it.
class AssetDownload : public AssetFiles {
 protected:
  // The metadata directory is created up front because sidecarKept calls fs::is_empty on it.
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << server_.error();
    fs::create_directories(metadata());
  }
  fs::path sync() const { return dir_.path() / "sync"; }
  fs::path metadata() const { return dir_.path() / "metadata"; }

  // The HTTP cache lives inside the temporary directory, so each test starts with an empty cache,
  // and insecure roots stay disallowed.
  AssetSession session() const {
    common::http::Inputs inputs;
    inputs.cacheDir = dir_.path() / "cache";
    return AssetSession{.roots = {server_.url("/root")},
                        .syncRoot = sync(),
                        .metadataRoot = metadata(),
                        .allowInsecure = false,
                        .inputs = inputs,
                        .client = common::http::NewClient({}, false, inputs),
                        .missing = {},
                        .current = {}};
  }
  // Each call builds a new session, so consecutive fetches share only the files on disk and the
  // cache, just as separate runs would.
  Status fetch(std::string_view remote, const syncsafe::DigestMap& digests) {
    AssetSession s = session();
    return downloadAssetFromRoots(s, remote, sync() / remote, digests);
  }
  bool sidecarKept() const { return !fs::is_empty(metadata()); }

  FixtureServer server_;
};

// The server stops the body after 3 bytes: neither a partial file nor an ETag sidecar may remain.
TEST_F(AssetDownload, ABodyCutShortLeavesNothingBehind) {
  server_.route("/root/core.dll", {{"body", "payload"}, {"etag", "\"c1\""}, {"cut", 3}});
  EXPECT_FALSE(fetch("core.dll", {{"core.dll", std::string(kPayloadDigest)}}));
  EXPECT_FALSE(fs::exists(sync() / "core.dll"));
  EXPECT_FALSE(sidecarKept());
}

TEST_F(AssetDownload, ErrorAnswersNeverReachTheSyncDirectory) {
  // Server errors, refusals and redirects are all reported as HttpStatusError carrying the status
  // code; in none of these cases is a file left in the sync directory.
  for (int status : {500, 403, 302}) {
    SCOPED_TRACE(status);
    server_.route("/root/core.dll", {{"status", status}, {"body", "payload"}});
    auto fetched = fetch("core.dll", {{"core.dll", std::string(kPayloadDigest)}});
    ASSERT_FALSE(fetched);
    const auto* code = common::errors::as<HttpStatusError>(fetched.error());
    ASSERT_NE(code, nullptr) << fetched.error().message();
    EXPECT_EQ(code->Code, status);
    EXPECT_FALSE(fs::exists(sync() / "core.dll"));
  }
}

// The first fetch downloads the asset, but with no digest vouching for it the file is deleted
// while the sidecar and the cache keep the tag.
TEST_F(AssetDownload, ACachedCopyRestoredBy304StaysOnlyWhenItPassesItsCheck) {
  server_.route("/root/news.dll", {{"body", "payload"}, {"etag", "\"n1\""}});
  // Not vouched for: deleted, while its sidecar and the cache keep the tag.
  EXPECT_FALSE(fetch("news.dll", {}));
  EXPECT_FALSE(fs::exists(sync() / "news.dll"));
  ASSERT_TRUE(sidecarKept());

  // The tag still matches, the file is gone: the cache's copy comes back
  // with a 304, fails its check again and is deleted.
  auto restored = fetch("news.dll", {});
  ASSERT_FALSE(restored);
  const auto* code = common::errors::as<HttpStatusError>(restored.error());
  ASSERT_NE(code, nullptr) << restored.error().message();
  EXPECT_EQ(code->Code, 304);
  EXPECT_FALSE(fs::exists(sync() / "news.dll"));

  // Vouched for now: the 304 still fails the asset, but the copy stays,
  // and the next run finds it current without a download.
  const syncsafe::DigestMap vouched{{"news.dll", std::string(kPayloadDigest)}};
  EXPECT_FALSE(fetch("news.dll", vouched));
  EXPECT_EQ(rix::testing::readText((sync() / "news.dll").string()), "payload");
  // Counts the requests made so far so that only the next fetch's requests are inspected below.
  const std::size_t asked = server_.requests().size();
  EXPECT_TRUE(fetch("news.dll", vouched));
  const std::vector<nlohmann::json> requests = server_.requests();
  std::vector<std::string> methods;
  // Only requests for this asset are kept, which filters out requests for anything else the fetch
  // may ask the server for.
  for (std::size_t i = asked; i < requests.size(); ++i) {
    if (requests[i]["target"].get<std::string>().ends_with("/root/news.dll")) {
      methods.push_back(requests[i]["method"].get<std::string>());
    }
  }
  // A single HEAD and no GET: the kept copy is recognised as current without downloading it again.
  EXPECT_THAT(methods, ElementsAre("HEAD"));
}

TEST_F(AssetDownload, ManifestEntriesThatClimbOutAreRefusedBeforeAnyRequest) {
  // Both separators and climbs hidden behind a real directory name are covered, since
  // "checks/../../evil.dll" also escapes the sync directory.
  for (const char* entry : {"../evil.dll", "..\\evil.dll", "a/../../evil.dll", "checks/../../evil.dll"}) {
    SCOPED_TRACE(entry);
    const fs::path manifest = put("sync/checks/manifest.json", std::string(R"({"files": {"x": )") +
                                                                   nlohmann::json(entry).dump() + "}}");
    AssetSession s = session();
    auto added = syncManifestAssets(s, "checks/manifest.json", manifest, {});
    ASSERT_FALSE(added);
    EXPECT_THAT(added.error().message(), HasSubstr("invalid manifest asset " + nlohmann::json(entry).dump()));
  }
  // The refusal happens while the manifest is read, before any download, so the server's request
  // log stays empty.
  EXPECT_TRUE(server_.requests().empty()) << "nothing is asked for a refused entry";
}

// With no roots configured, no request can be made, and the error names the asset.
TEST_F(AssetDownload, NoRootsNoDownload) {
  AssetSession s = session();
  s.roots.clear();
  auto fetched = downloadAssetFromRoots(s, "news.dll", sync() / "news.dll", {});
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message(), "download news.dll failed: no asset roots available");
}

}  // namespace
}  // namespace rix::sync::commands
