#include "common/http/download.h"

#include <gmock/gmock.h>

#include <fstream>
#include <gtest/gtest.h>

#include "common/http/cache.h"
#include "common/http/normalize.h"
#include "http_fixture.h"
#include "support/servers/fixture_server.h"
#include "support/servers/nginx.h"

namespace rix::common::http {
namespace {

using rix::testing::FixtureServer;
using rix::testing::Nginx;
using rix::testing::readText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

class DownloadTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    ASSERT_TRUE(server.ok()) << server.error();
  }
  FixtureServer server;
};

TEST_F(DownloadTest, StartErrors) {
  EXPECT_EQ(Download("").error().message(), "empty URL");
  EXPECT_THAT(Download("http://a b/").error().message(), ::testing::StartsWith("invalid URL: parse \"http://a b/\""));
}

TEST_F(DownloadTest, NormalisedUrlIsTheCacheKeyAndRevalidates) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  nginx.put("dir/file.txt", "cached body");
  std::string clean = fmt::format("http://localhost:{}/dir/file.txt", nginx.httpPort());
  std::string messy = fmt::format("http://LocalHost:{}//dir//file.txt/#part", nginx.httpPort());

  auto first = fetch(messy, {.Cache = true});
  ASSERT_FALSE(first.Error) << first.Error->message();
  ASSERT_TRUE(first.Response);
  EXPECT_TRUE(first.Response->Success);
  EXPECT_FALSE(first.Response->FromCache);
  EXPECT_EQ(first.Response->Content, "cached body");
  ASSERT_FALSE(first.Response->ETag.empty());
  std::string name = cacheFileName(clean, first.Response->ETag);
  EXPECT_EQ(first.Response->CachePath, (cacheDir() / name).string());
  EXPECT_THAT(cacheFiles(), ElementsAre(name));
  EXPECT_EQ(readText(first.Response->CachePath), "cached body");

  auto found = FindCachedForURL(clean);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->etag, first.Response->ETag);

  // The clean spelling finds the entry, asks with If-None-Match, gets 304,
  // and the cached bytes still reach the destination.
  std::filesystem::path saved = temp.path() / "saved.txt";
  auto second = fetch(clean, {.Cache = true, .Destination = saved.string()});
  ASSERT_FALSE(second.Error) << second.Error->message();
  EXPECT_EQ(second.Response->Response->statusCode, 304);
  EXPECT_TRUE(second.Response->Success);
  EXPECT_TRUE(second.Response->FromCache);
  EXPECT_EQ(second.Response->Content, "cached body");
  EXPECT_EQ(second.Response->ETag, first.Response->ETag);
  EXPECT_EQ(readText(saved.string()), "cached body");
}

TEST_F(DownloadTest, NewEtagReplacesTheOldEntry) {
  server.route("/asset", {{"body", "one"}, {"etag", "\"E1\""}});
  auto first = fetch(server.url("/asset"), {.Cache = true});
  ASSERT_FALSE(first.Error) << first.Error->message();
  server.route("/asset", {{"body", "second"}, {"etag", "W/\"E2\""}});
  auto second = fetch(server.url("/asset"), {.Cache = true});
  ASSERT_FALSE(second.Error) << second.Error->message();

  EXPECT_EQ(second.Response->ETag, "E2");
  EXPECT_EQ(second.Response->Content, "second");
  EXPECT_THAT(cacheFiles(), ElementsAre(cacheFileName(server.url("/asset"), "E2")));
  EXPECT_EQ(FixtureServer::header(server.requests().at(1), "If-None-Match"), "\"E1\"");
}

TEST_F(DownloadTest, MatchingCacheFileServesTheResponse) {
  server.route("/same", {{"body", "same bytes"}, {"etag", "\"S\""}, {"fresh", true}});
  ASSERT_FALSE(fetch(server.url("/same"), {.Cache = true}).Error);
  // The server ignores If-None-Match and sends the same ETag again.
  std::filesystem::path entry = cacheDir() / cacheFileName(server.url("/same"), "S");
  std::ofstream(entry, std::ios::binary) << "SAME BYTES";  // same size: used as it is
  auto again = fetch(server.url("/same"), {.Cache = true});
  ASSERT_FALSE(again.Error) << again.Error->message();
  EXPECT_TRUE(again.Response->FromCache);
  EXPECT_EQ(again.Response->Content, "SAME BYTES");

  std::ofstream(entry, std::ios::binary) << "stale";  // other size: fetched again
  auto fresh = fetch(server.url("/same"), {.Cache = true});
  ASSERT_FALSE(fresh.Error) << fresh.Error->message();
  EXPECT_FALSE(fresh.Response->FromCache);
  EXPECT_EQ(fresh.Response->Content, "same bytes");
  EXPECT_EQ(readText(entry.string()), "same bytes");
}

TEST_F(DownloadTest, NotModifiedWithoutCacheEntryFails) {
  server.route("/nm", {{"body", "x"}, {"etag", "\"N\""}});
  auto result = fetch(server.url("/nm"), {.Cache = true, .Headers = {{"if-none-match", "\"N\""}}});
  ASSERT_TRUE(result.Error);
  EXPECT_EQ(result.Error->message(), "received 304 Not Modified but no local cache entry");

  // With the cache off a 304 is just an answer.
  auto plain = fetch(server.url("/nm"), {.Headers = {{"If-None-Match", "\"N\""}}});
  ASSERT_FALSE(plain.Error) << plain.Error->message();
  EXPECT_FALSE(plain.Response->Success);
  EXPECT_EQ(plain.Response->Response->statusCode, 304);
}

TEST_F(DownloadTest, NoEtagNothingCached) {
  server.route("/plain", {{"body", "no tag"}});
  auto result = fetch(server.url("/plain"), {.Cache = true});
  ASSERT_FALSE(result.Error) << result.Error->message();
  EXPECT_EQ(result.Response->Content, "no tag");
  EXPECT_EQ(result.Response->CachePath, "");
  EXPECT_THAT(cacheFiles(), IsEmpty());
}

TEST_F(DownloadTest, CutShortTransferLeavesNoCacheFile) {
  server.route("/big", {{"body", std::string(4000, 'a')}, {"etag", "\"old\""}});
  ASSERT_FALSE(fetch(server.url("/big"), {.Cache = true}).Error);
  ASSERT_EQ(cacheFiles().size(), 1u);

  server.route("/big", {{"body", std::string(4000, 'b')}, {"etag", "\"new\""}, {"cut", 1000}});
  auto cut = fetch(server.url("/big"), {.Cache = true});
  ASSERT_TRUE(cut.Error);
  EXPECT_THAT(cacheFiles(), IsEmpty());

  server.route("/big", {{"body", std::string(4000, 'c')}, {"etag", "\"new\""}});
  auto next = fetch(server.url("/big"), {.Cache = true});
  ASSERT_FALSE(next.Error) << next.Error->message();
  EXPECT_EQ(FixtureServer::header(server.requests().back(), "If-None-Match"), "");
  EXPECT_EQ(next.Response->Content, std::string(4000, 'c'));
}

TEST_F(DownloadTest, AnnouncedLengthIsOnlyAHint) {
  // The body that arrives is what counts: one far shorter than announced
  // (more than any memory) fails without a cache file, and one longer than
  // announced ends at the announced length.
  server.route("/huge", {{"body", "short"}, {"etag", "\"H\""}, {"length", std::int64_t{1} << 62}});
  auto huge = fetch(server.url("/huge"), {.Cache = true});
  ASSERT_TRUE(huge.Error);
  EXPECT_THAT(cacheFiles(), IsEmpty());

  server.route("/long", {{"body", "abcdef"}, {"etag", "\"L\""}, {"length", 3}});
  auto cut = fetch(server.url("/long"), {.Cache = true});
  ASSERT_FALSE(cut.Error) << cut.Error->message();
  EXPECT_EQ(cut.Response->Content, "abc");
  EXPECT_EQ(readText(cut.Response->CachePath), "abc");
}

TEST_F(DownloadTest, ErrorStatusesAreAnswersNotErrors) {
  server.route("/fail", {{"status", 500}, {"body", "broken"}, {"etag", "\"F\""}});
  for (const char* path : {"/missing", "/fail"}) {
    SCOPED_TRACE(path);
    auto result = fetch(server.url(path), {.Cache = true});
    ASSERT_FALSE(result.Error) << result.Error->message();
    EXPECT_FALSE(result.Response->Success);
    EXPECT_FALSE(result.Response->Content.empty());
  }
  // Non-success bodies are cached like others.
  EXPECT_THAT(cacheFiles(), ElementsAre(cacheFileName(server.url("/fail"), "F")));
}

TEST_F(DownloadTest, DestinationDirectoryFileAndMissingParent) {
  server.route("/files/tool.zip", {{"body", "zip"}});
  std::filesystem::path dir = temp.path() / "out";
  std::filesystem::create_directories(dir);

  ASSERT_FALSE(fetch(server.url("/files/tool.zip"), {.Destination = dir.string()}).Error);
  EXPECT_EQ(readText((dir / "tool.zip").string()), "zip");
  ASSERT_FALSE(fetch(server.url("/"), {.Destination = dir.string()}).Error);
  EXPECT_EQ(readText((dir / "downloaded").string()), "root");
  ASSERT_FALSE(fetch(server.url("/"), {.Destination = (dir / "tool.zip").string()}).Error);
  EXPECT_EQ(readText((dir / "tool.zip").string()), "root");  // an existing file is replaced

  auto missing = fetch(server.url("/files/tool.zip"), {.Destination = (dir / "no" / "such" / "f").string()});
  ASSERT_TRUE(missing.Error);
  EXPECT_THAT(missing.Error->message(), HasSubstr("no such file or directory"));
}

TEST_F(DownloadTest, UnreadProgressNeverStallsAndReadProgressCounts) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const std::string body(8 << 20, 'p');
  nginx.put("big.bin", body);

  auto unread = fetch(nginx.httpUrl("/big.bin"), {.Cache = true});
  ASSERT_FALSE(unread.Error) << unread.Error->message();
  EXPECT_EQ(unread.Response->Content.size(), body.size());

  auto job = Download(nginx.httpUrl("/big.bin"));
  ASSERT_TRUE(job.has_value());
  std::int64_t last = 0;
  while (auto update = job->Progress->receive()) {
    EXPECT_GT(update->Downloaded, last);
    EXPECT_EQ(update->Total, static_cast<std::int64_t>(body.size()));
    last = update->Downloaded;
  }
  EXPECT_EQ(last, static_cast<std::int64_t>(body.size()));
  auto result = job->Result->receive();
  ASSERT_TRUE(result && result->Response);
  EXPECT_FALSE(job->Result->receive());  // closed after its one result
}

TEST_F(DownloadTest, CancelAndDeadlineEndTheJob) {
  server.route("/endless", {{"drip", true}, {"etag", "\"D\""}});
  auto job = Download(server.url("/endless"), {.Cache = true});
  ASSERT_TRUE(job.has_value());
  ASSERT_TRUE(job->Progress->receive());  // the body is flowing
  job->Cancel();
  auto result = job->Result->receiveFor(20s);
  ASSERT_TRUE(result && result->Error);
  EXPECT_EQ(result->Error->message(), "context canceled");
  EXPECT_THAT(cacheFiles(), IsEmpty());

  auto late = fetch(server.url("/endless"), {.Timeout = 300ms});
  ASSERT_TRUE(late.Error);
  EXPECT_TRUE(errors::isKind(*late.Error, errors::Kind::Timeout)) << late.Error->message();

  auto [parent, cancelParent] = Context::withCancel(Context::background());
  auto child = Download(server.url("/endless"), {.Context = parent});
  ASSERT_TRUE(child.has_value());
  cancelParent();
  auto ended = child->Result->receiveFor(20s);
  ASSERT_TRUE(ended && ended->Error);
  EXPECT_TRUE(child->Context->done());
}

TEST_F(DownloadTest, Http2StreamErrorIsRetriedOverHttp11) {
  FixtureServer h2({.tls = true, .h2Reset = true});
  ASSERT_TRUE(h2.ok()) << h2.error();
  h2.route("/payload", {{"body", "over 1.1"}, {"etag", "\"H\""}});
  auto result = fetch(h2.url("/payload"), {.Cache = true, .Headers = {{"X-Trace", "t1"}}});
  ASSERT_FALSE(result.Error) << result.Error->message();
  EXPECT_EQ(result.Response->Content, "over 1.1");
  auto requests = h2.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "h2");
  EXPECT_EQ(requests[1]["method"], "GET");
  EXPECT_EQ(FixtureServer::header(requests[1], "X-Trace"), "t1");
}

TEST_F(DownloadTest, CacheDirectoryFollowsTheRootSetting) {
  settings.root = "  " + (temp.path() / "x" / "installs" / "").string() + " ";
  auto dir = GetCacheDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  EXPECT_EQ(*dir, temp.path() / "x" / ".cache" / "http");
  EXPECT_TRUE(std::filesystem::is_directory(*dir));

  setenv("SYNC_TEST_BASE", temp.path().c_str(), 1);
  settings.root = "%SYNC_TEST_BASE%/y/installs";
  EXPECT_EQ(GetCacheDir().value(), temp.path() / "y" / ".cache" / "http");

  settings.root = "";
  auto besideExe = GetCacheDir();
  ASSERT_TRUE(besideExe.has_value());
  EXPECT_EQ(besideExe->parent_path().parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());

  std::ofstream(temp.path() / "blocked") << "a file";
  settings.root = (temp.path() / "blocked" / "installs").string();
  EXPECT_FALSE(GetCacheDir().has_value());
}

}  // namespace
}  // namespace rix::common::http
