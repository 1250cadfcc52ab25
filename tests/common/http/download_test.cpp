#include "common/http/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <optional>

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
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Files this process writes may not grow past `bytes` while it lives: a
// disk that fills up, without filling one.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previousHandler_;
};

// The process's peak resident memory in KiB since the last reset; nullopt
// where the system does not report it or cannot reset it.
std::optional<long> peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}
bool resetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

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
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_TRUE(first->Success);
  EXPECT_FALSE(first->FromCache);
  EXPECT_EQ(first->Content, "cached body");
  ASSERT_FALSE(first->ETag.empty());
  std::string name = cacheFileName(clean, first->ETag);
  EXPECT_EQ(first->CachePath, (cacheDir() / name).string());
  EXPECT_THAT(cacheFiles(), ElementsAre(name));
  EXPECT_EQ(readText(first->CachePath), "cached body");

  auto found = FindCachedForURL(inputs, clean);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->etag, first->ETag);

  // The clean spelling finds the entry, asks with If-None-Match, gets 304,
  // and the cached bytes still reach the destination.
  std::filesystem::path saved = temp.path() / "saved.txt";
  auto second = fetch(clean, {.Cache = true, .Destination = saved.string()});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->Response->statusCode, 304);
  EXPECT_TRUE(second->Success);
  EXPECT_TRUE(second->FromCache);
  EXPECT_EQ(second->Content, "cached body");
  EXPECT_EQ(second->ETag, first->ETag);
  EXPECT_EQ(readText(saved.string()), "cached body");
}

TEST_F(DownloadTest, NewEtagReplacesTheOldEntry) {
  server.route("/asset", {{"body", "one"}, {"etag", "\"E1\""}});
  auto first = fetch(server.url("/asset"), {.Cache = true});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  server.route("/asset", {{"body", "second"}, {"etag", "W/\"E2\""}});
  auto second = fetch(server.url("/asset"), {.Cache = true});
  ASSERT_TRUE(second.has_value()) << second.error().message();

  EXPECT_EQ(second->ETag, "E2");
  EXPECT_EQ(second->Content, "second");
  EXPECT_THAT(cacheFiles(), ElementsAre(cacheFileName(server.url("/asset"), "E2")));
  EXPECT_EQ(FixtureServer::header(server.requests().at(1), "If-None-Match"), "\"E1\"");
}

TEST_F(DownloadTest, MatchingCacheFileServesTheResponse) {
  server.route("/same", {{"body", "same bytes"}, {"etag", "\"S\""}, {"fresh", true}});
  ASSERT_TRUE(fetch(server.url("/same"), {.Cache = true}).has_value());
  // The server ignores If-None-Match and sends the same ETag again.
  std::filesystem::path entry = cacheDir() / cacheFileName(server.url("/same"), "S");
  std::ofstream(entry, std::ios::binary) << "SAME BYTES";  // same size: used as it is
  auto again = fetch(server.url("/same"), {.Cache = true});
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_TRUE(again->FromCache);
  EXPECT_EQ(again->Content, "SAME BYTES");

  std::ofstream(entry, std::ios::binary) << "stale";  // other size: fetched again
  auto fresh = fetch(server.url("/same"), {.Cache = true});
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  EXPECT_FALSE(fresh->FromCache);
  EXPECT_EQ(fresh->Content, "same bytes");
  EXPECT_EQ(readText(entry.string()), "same bytes");
}

TEST_F(DownloadTest, NotModifiedWithoutCacheEntryFails) {
  server.route("/nm", {{"body", "x"}, {"etag", "\"N\""}});
  auto result = fetch(server.url("/nm"), {.Cache = true, .Headers = {{"if-none-match", "\"N\""}}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "received 304 Not Modified but no local cache entry");

  // With the cache off a 304 is just an answer.
  auto plain = fetch(server.url("/nm"), {.Headers = {{"If-None-Match", "\"N\""}}});
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_FALSE(plain->Success);
  EXPECT_EQ(plain->Response->statusCode, 304);
}

TEST_F(DownloadTest, NoEtagNothingCached) {
  server.route("/plain", {{"body", "no tag"}});
  auto result = fetch(server.url("/plain"), {.Cache = true});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->Content, "no tag");
  EXPECT_EQ(result->CachePath, "");
  EXPECT_THAT(cacheFiles(), IsEmpty());
}

TEST_F(DownloadTest, CutShortTransferLeavesNoCacheFile) {
  server.route("/big", {{"body", std::string(4000, 'a')}, {"etag", "\"old\""}});
  ASSERT_TRUE(fetch(server.url("/big"), {.Cache = true}).has_value());
  ASSERT_EQ(cacheFiles().size(), 1u);

  server.route("/big", {{"body", std::string(4000, 'b')}, {"etag", "\"new\""}, {"cut", 1000}});
  auto cut = fetch(server.url("/big"), {.Cache = true});
  ASSERT_FALSE(cut.has_value());
  EXPECT_THAT(cacheFiles(), IsEmpty());

  server.route("/big", {{"body", std::string(4000, 'c')}, {"etag", "\"new\""}});
  auto next = fetch(server.url("/big"), {.Cache = true});
  ASSERT_TRUE(next.has_value()) << next.error().message();
  EXPECT_EQ(FixtureServer::header(server.requests().back(), "If-None-Match"), "");
  EXPECT_EQ(next->Content, std::string(4000, 'c'));
}

TEST_F(DownloadTest, AnnouncedLengthIsOnlyAHint) {
  // The body that arrives is what counts: one far shorter than announced
  // (more than any memory) fails without a cache file, and one longer than
  // announced ends at the announced length.
  server.route("/huge", {{"body", "short"}, {"etag", "\"H\""}, {"length", std::int64_t{1} << 62}});
  auto huge = fetch(server.url("/huge"), {.Cache = true});
  ASSERT_FALSE(huge.has_value());
  EXPECT_THAT(cacheFiles(), IsEmpty());

  server.route("/long", {{"body", "abcdef"}, {"etag", "\"L\""}, {"length", 3}});
  auto cut = fetch(server.url("/long"), {.Cache = true});
  ASSERT_TRUE(cut.has_value()) << cut.error().message();
  EXPECT_EQ(cut->Content, "abc");
  EXPECT_EQ(readText(cut->CachePath), "abc");
}

TEST_F(DownloadTest, ErrorStatusesAreAnswersNotErrors) {
  server.route("/fail", {{"status", 500}, {"body", "broken"}, {"etag", "\"F\""}});
  for (const char* path : {"/missing", "/fail"}) {
    SCOPED_TRACE(path);
    auto result = fetch(server.url(path), {.Cache = true});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(result->Success);
    EXPECT_FALSE(result->Content.empty());
  }
  // Non-success bodies are cached like others.
  EXPECT_THAT(cacheFiles(), ElementsAre(cacheFileName(server.url("/fail"), "F")));
}

TEST_F(DownloadTest, DestinationDirectoryFileAndMissingParent) {
  server.route("/files/tool.zip", {{"body", "zip"}});
  std::filesystem::path dir = temp.path() / "out";
  std::filesystem::create_directories(dir);

  ASSERT_TRUE(fetch(server.url("/files/tool.zip"), {.Destination = dir.string()}).has_value());
  EXPECT_EQ(readText((dir / "tool.zip").string()), "zip");
  ASSERT_TRUE(fetch(server.url("/"), {.Destination = dir.string()}).has_value());
  EXPECT_EQ(readText((dir / "downloaded").string()), "root");
  ASSERT_TRUE(fetch(server.url("/"), {.Destination = (dir / "tool.zip").string()}).has_value());
  EXPECT_EQ(readText((dir / "tool.zip").string()), "root");  // an existing file is replaced

  auto missing = fetch(server.url("/files/tool.zip"), {.Destination = (dir / "no" / "such" / "f").string()});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message(), HasSubstr("no such file or directory"));
}

TEST_F(DownloadTest, UnreadProgressNeverStallsAndReadProgressCounts) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  const std::string body(8 << 20, 'p');
  nginx.put("big.bin", body);

  auto unread = fetch(nginx.httpUrl("/big.bin"), {.Cache = true});
  ASSERT_TRUE(unread.has_value()) << unread.error().message();
  EXPECT_EQ(unread->Content.size(), body.size());

  auto job = Download(nginx.httpUrl("/big.bin"));
  ASSERT_TRUE(job.has_value());
  std::int64_t last = 0;
  while (auto update = job->Progress->receive()) {
    EXPECT_GT(update->Downloaded, last);
    EXPECT_EQ(update->Total, static_cast<std::int64_t>(body.size()));
    last = update->Downloaded;
  }
  EXPECT_EQ(last, static_cast<std::int64_t>(body.size()));
  auto result = job->Outcome->receive();
  ASSERT_TRUE(result && result->has_value());
  EXPECT_FALSE(job->Outcome->receive());  // closed after its one result
}

TEST_F(DownloadTest, CancelAndDeadlineEndTheJob) {
  server.route("/endless", {{"drip", true}, {"etag", "\"D\""}});
  auto job = Download(server.url("/endless"), {.Cache = true, .Inputs = inputs});
  ASSERT_TRUE(job.has_value());
  ASSERT_TRUE(job->Progress->receive());  // the body is flowing
  job->Cancel();
  auto result = job->Outcome->receiveFor(20s);
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().message(), "context canceled");
  EXPECT_THAT(cacheFiles(), IsEmpty());

  auto late = fetch(server.url("/endless"), {.Timeout = 300ms});
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(errors::isKind(late.error(), errors::Kind::Timeout)) << late.error().message();

  auto [parent, cancelParent] = cancel::Scope::withCancel(cancel::Scope::background());
  auto child = Download(server.url("/endless"), {.Parent = parent});
  ASSERT_TRUE(child.has_value());
  cancelParent();
  auto ended = child->Outcome->receiveFor(20s);
  ASSERT_TRUE(ended && !ended->has_value());
  EXPECT_TRUE(child->Scope->done());
}

TEST_F(DownloadTest, Http2StreamErrorIsRetriedOverHttp11) {
  FixtureServer h2({.tls = true, .h2Reset = true});
  ASSERT_TRUE(h2.ok()) << h2.error();
  h2.route("/payload", {{"body", "over 1.1"}, {"etag", "\"H\""}});
  auto result = fetch(h2.url("/payload"), {.Cache = true, .Headers = {{"X-Trace", "t1"}}});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->Content, "over 1.1");
  auto requests = h2.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "h2");
  EXPECT_EQ(requests[1]["method"], "GET");
  EXPECT_EQ(FixtureServer::header(requests[1], "X-Trace"), "t1");
}

TEST_F(DownloadTest, CacheDirectoryIsMadeWhereTheInputsSay) {
  server.route("/tagged", {{"body", "t"}, {"etag", "\"T\""}});
  inputs.cacheDir = temp.path() / "elsewhere" / ".cache" / "http";
  auto stored = fetch(server.url("/tagged"), {.Cache = true});
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(std::filesystem::path(stored->CachePath).parent_path(), *inputs.cacheDir);

  // A directory that cannot be made, or none at all, fails a download
  // that would cache, and only such a one.
  std::ofstream(temp.path() / "blocked") << "a file";
  for (Result<std::filesystem::path> dir : {Result<std::filesystem::path>(temp.path() / "blocked" / "http"),
                                            Result<std::filesystem::path>(std::unexpected(Error("no place")))}) {
    inputs.cacheDir = dir;
    EXPECT_FALSE(fetch(server.url("/tagged"), {.Cache = true}).has_value());
    EXPECT_TRUE(fetch(server.url("/tagged")).has_value());
  }
}

TEST_F(DownloadTest, OnlyCompleteEntriesAreFound) {
  // Part of the body is in while the server holds the rest: no lookup, and
  // so no revalidation by a concurrent download, may take that part for
  // the entry.
  server.route("/held", {{"body", std::string(4000, 'h')}, {"etag", "\"E\""}, {"hold", 1000}});
  auto job = Download(server.url("/held"), {.Cache = true, .Inputs = inputs});
  ASSERT_TRUE(job.has_value());
  ASSERT_TRUE(job->Progress->receive());
  EXPECT_FALSE(FindCachedForURL(inputs, server.url("/held")).has_value());
  EXPECT_THAT(cacheFiles(), IsEmpty());

  server.release("/held");
  auto result = job->Outcome->receive();
  ASSERT_TRUE(result && result->has_value());
  auto found = FindCachedForURL(inputs, server.url("/held"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->content, std::string(4000, 'h'));
}

TEST_F(DownloadTest, UrlsDifferingByAnUnderscoreSuffixKeepTheirOwnEntries) {
  server.route("/a", {{"body", "shorter"}, {"etag", "\"E1\""}});
  server.route("/a__x", {{"body", "longer"}, {"etag", "\"E2\""}});
  // What /a stored under the older form of names goes when it stores anew.
  fs::create_directories(cacheDir());
  std::ofstream(cacheDir() / (legacyCacheFilePrefix(server.url("/a")) + "OLD")) << "older form";

  ASSERT_TRUE(fetch(server.url("/a__x"), {.Cache = true}).has_value());
  ASSERT_TRUE(fetch(server.url("/a"), {.Cache = true}).has_value());
  EXPECT_THAT(cacheFiles(), UnorderedElementsAre(cacheFileName(server.url("/a"), "E1"),
                                                 cacheFileName(server.url("/a__x"), "E2")));
  EXPECT_EQ(FindCachedForURL(inputs, server.url("/a"))->content, "shorter");
  EXPECT_EQ(FindCachedForURL(inputs, server.url("/a__x"))->content, "longer");
}

TEST_F(DownloadTest, FailedSaveKeepsThePreviousDestination) {
  server.route("/tool.zip", {{"body", "new!"}, {"repeat", 64 * 1024}});
  fs::path destination = temp.write("out/tool.zip", "previous content");
  fs::permissions(destination, fs::perms(0640));
  {
    FileSizeLimit limit(16 * 1024);
    auto result = fetch(server.url("/tool.zip"), {.Destination = destination.string()});
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message(), HasSubstr("tool.zip"));
  }
  EXPECT_EQ(readText(destination.string()), "previous content");
  EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);

  auto saved = fetch(server.url("/tool.zip"), {.Destination = destination.string()});
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(fs::file_size(destination), 4u * 64 * 1024);
  EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0640));
}

TEST_F(DownloadTest, BodyOfUnknownLengthPeaksNearItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator holds on to freed memory";
#endif
  // Just past 32 MiB, where a buffer that doubles holds twice the body.
  const std::size_t size = 17u * 1973791;
  server.route("/unsized", {{"body", "0123456789abcdefg"}, {"repeat", 1973791}, {"unsized", true}});
  auto before = peakResidentKiB();
  if (!before || !resetPeakResident()) GTEST_SKIP() << "no peak memory figures here";
  before = peakResidentKiB();

  auto job = Download(server.url("/unsized"));
  ASSERT_TRUE(job.has_value());
  auto result = job->Outcome->receive();
  auto after = peakResidentKiB();
  ASSERT_TRUE(result && result->has_value());
  ASSERT_EQ((*result)->Content.size(), size);
  EXPECT_EQ((*result)->Response->contentLength, -1);
  EXPECT_LT(static_cast<double>(*after - *before) * 1024, 1.5 * static_cast<double>(size));
}

}  // namespace
}  // namespace rix::common::http
