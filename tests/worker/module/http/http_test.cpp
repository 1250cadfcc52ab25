// The http module as workers see it. The guard refuses loopback addresses,
// so the servers here are reached as the proxy the settings name, under a
// public-looking host name: nothing but the proxy rule sends the request
// to this machine.
#include "worker/module/http/http.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "common/settings/snapshot.h"
#include "common/text/text.h"
#include "support/servers/fixture_server.h"
#include "support/servers/nginx.h"
#include "support/temp_dir.h"
#include "worker/module/script_fixture.h"

namespace rix::sync::worker {
namespace {

using ::testing::HasSubstr;
using rix::testing::FixtureServer;
using rix::testing::Nginx;

// Every URL built by url() starts with this host; only the proxy set by proxyTo makes it reach a
// server on this machine.
constexpr std::string_view kHost = "http://assets.rix.test";

class HttpModuleTest : public ScriptTest {
 protected:
  // Requests go to `port` on loopback as their proxy.
  void proxyTo(int port) {
    // Call before eval so the settings are in force while the script runs.
    common::settings::Settings record;
    record.Proxy = "127.0.0.1:" + std::to_string(port);
    record.Root = (dir_.path() / "root").string();
    // emplace destroys any earlier ScopedSettings first, so a second call in one test would
    // replace the proxy, not add one.
    settings_.emplace(std::move(record));
  }
  static std::string url(std::string_view path) { return std::string(kHost) + std::string(path); }

  rix::testing::TempDir dir_;
  // Optional so settings exist only once proxyTo has run; declared after dir_, so it is destroyed
  // before the directory it points into.
  std::optional<common::settings::ScopedSettings> settings_;
};

TEST_F(HttpModuleTest, DownloadKeepsTheContentInMemoryOrWritesIt) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  // The explicit length keeps the embedded zero byte, which the C-string constructor would stop
  // at. The expected answers show body.length 7 against byteLength and contentLength 8, so body is
  // text while bytes holds the raw content; byte 7 reads back as 1.
  nginx.put("feed.bin", std::string("caf\xc3\xa9\n\x00\x01", 8));
  // An empty file still counts as a success: the expected answers give an empty body and zero for
  // both lengths.
  nginx.put("empty", "");
  proxyTo(nginx.httpPort());
  // The directory for the saved copy is made here, before the script runs.
  std::filesystem::create_directories(dir_.path() / "out");
  const std::string saved = (dir_.path() / "out" / "feed.bin").string();
  // A 404 comes back as success false with statusCode 404, not a throw; the fourth call, given a
  // file name, still reports contentLength 8.
  EXPECT_EQ(eval(R"(
      import { download } from 'http';
      const r = download(')" + url("/feed.bin") + R"(');
      const e = download(')" + url("/empty") + R"(');
      const m = download(')" + url("/missing") + R"(');
      const f = download(')" + url("/feed.bin") + "', '" + saved + R"(');
      globalThis.out = [r.success, r.body.length, r.bytes instanceof ArrayBuffer, r.bytes.byteLength,
                        r.contentLength, r.statusCode, r.fromCache, typeof r.etag, new Uint8Array(r.bytes)[7],
                        e.body, e.bytes.byteLength, e.contentLength, e.success,
                        m.success, m.statusCode, f.contentLength];)"),
            R"([true,7,true,8,8,200,false,"string",1,"",0,0,true,false,404,8])");
  // Reads the saved copy back in binary mode so the trailing zero and one bytes take part in the
  // comparison.
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("caf\xc3\xa9\n\x00\x01", 8));
}

TEST_F(HttpModuleTest, DownloadRevalidatesItsCache) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  nginx.put("a.json", "{}");
  proxyTo(nginx.httpPort());
  // The second call is answered from the cache: the server replies 304, as the access-log check
  // below confirms, and the body still reads "{}".
  EXPECT_EQ(eval(R"(
      import http from 'http';
      const first = http.download(')" + url("/a.json") + R"(', '', true);
      const second = http.download(')" + url("/a.json") + R"(', null, 'yes');
      globalThis.out = [first.fromCache, second.fromCache, second.body, first.cachePath.includes('/.cache/http/')];)"),
            R"([false,true,"{}",true])");
  EXPECT_THAT(nginx.accessLog(), HasSubstr("GET /a.json 304"));
  // A null second argument must not become a file literally named "null" in the working directory.
  EXPECT_FALSE(std::filesystem::exists("null"));
}

TEST_F(HttpModuleTest, PostSendsTheBodyWithCanonicalHeaders) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  // Each route answers with a fixed status and body; the server records every request it gets for
  // the checks below.
  server.route("/api", {{"status", 201}, {"body", "made"}});
  server.route("/gone", {{"status", 404}, {"body", "no such thing"}});
  proxyTo(server.port());
  EXPECT_EQ(eval(R"(
      import { post } from 'http';
      const a = post(')" + url("/api") + R"(', 'hello', { 'content-TYPE': 'text/plain', 'x-request-id': 'a',
                                                  'X-Request-Id': 'b', 'x-count': 5 });
      const b = post(')" + url("/api") + R"(', { not: 'a string' });
      const c = post(')" + url("/gone") + R"(', '{}');
      globalThis.out = [a, b.ok, c];)"),
            R"([{"ok":true,"statusCode":201,"body":"made"},true,{"ok":false,"statusCode":404,"body":"no such thing"}])");

  const std::vector<nlohmann::json> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Counts header fields whose name matches ignoring case; equalFold's bool adds 0 or 1, so two
  // spellings of one header would count 2.
  auto count = [](const nlohmann::json& request, std::string_view name) {
    int n = 0;
    for (const auto& field : request["headers"]) n += common::text::equalFold(field[0].get<std::string>(), name);
    return n;
  };
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["body"], "hello");
  EXPECT_EQ(FixtureServer::header(requests[0], "Content-Type"), "text/plain");
  EXPECT_EQ(count(requests[0], "content-type"), 1);
  EXPECT_EQ(FixtureServer::header(requests[0], "X-Request-Id"), "b");
  EXPECT_EQ(count(requests[0], "x-request-id"), 1);
  EXPECT_EQ(count(requests[0], "x-count"), 0);
  EXPECT_EQ(requests[1]["body"], "");
  EXPECT_EQ(FixtureServer::header(requests[1], "Content-Type"), "application/json");
}

TEST_F(HttpModuleTest, PostReturnsANetworkFailureAsAnErrorValue) {
  // The server lives only in this scope, to get a port that nothing listens on once the scope
  // ends.
  int closed = 0;
  {
    FixtureServer gone;
    ASSERT_TRUE(gone.ok()) << gone.error();
    closed = gone.port();
  }  // nothing listens there now
  proxyTo(closed);
  // The same failure reaches the two functions differently: post returns an Error value, shown as
  // "Error: ", while download throws, shown as "thrown: Error: ".
  EXPECT_THAT(eval("import { post } from 'http'; globalThis.out = post('" + url("/api") + "', 'x');"),
              ::testing::StartsWith("Error: "));
  EXPECT_THAT(eval("import { download } from 'http'; globalThis.out = download('" + url("/api") + "');"),
              ::testing::StartsWith("thrown: Error: "));
}

TEST_F(HttpModuleTest, LocalAddressesAreRefusedBeforeAnyConnection) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  proxyTo(server.port());
  // Loopback by name, IPv4 and IPv6, a link-local address and two private ranges; each function
  // must refuse each of them with a thrown error mentioning "url".
  const char* urls[] = {"http://localhost/x", "http://127.0.0.1:8080/x", "https://[::1]/", "http://169.254.169.254/",
                        "http://10.1.2.3/", "https://192.168.0.1/"};
  for (const char* target : urls) {
    for (const char* call : {"download", "verifyCertificate", "post"}) {
      SCOPED_TRACE(std::string(call) + " " + target);
      EXPECT_THAT(eval(std::string("import http from 'http'; globalThis.out = http.") + call + "('" + target + "');"),
                  ::testing::AllOf(::testing::StartsWith("thrown: Error: "), HasSubstr("url")));
    }
  }
  // The proxy saw no request at all, so every refusal came before a connection was opened.
  EXPECT_TRUE(server.requests().empty());
  // A call with no arguments also throws, with its own message.
  EXPECT_EQ(eval("import http from 'http'; globalThis.out = http.post();"), "thrown: Error: missing argument");
}

TEST_F(HttpModuleTest, CertificateProblemsAreReportedNotThrown) {
  // No proxy is set in this test; a host that cannot be resolved gives valid false and a non-empty
  // reason rather than a throw.
  EXPECT_EQ(eval(R"(
      import { verifyCertificate } from 'http';
      const r = verifyCertificate('https://unresolvable.rix.test/');
      globalThis.out = [r.valid, typeof r.reason, r.reason.length > 0];)"),
            R"([false,"string",true])");
}

}  // namespace
}  // namespace rix::sync::worker
