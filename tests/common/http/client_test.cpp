#include "common/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/build_config.h"
#include "http_fixture.h"
#include "support/matchers.h"
#include "support/servers/fixture_server.h"
#include "support/servers/nginx.h"
#include "support/servers/tinyproxy.h"

namespace rix::common::http {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::FixtureServer;
using rix::testing::Nginx;
using rix::testing::TinyProxy;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ClientTest : public HttpTest {};

TEST_F(ClientTest, HeadSendsTheToolsUserAgentToTheNormalisedUrl) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  server.route("/dir/file", {{"body", "hello"}, {"etag", "\"v1\""}});

  auto response = HEAD(server.url("//dir//file/#top"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->statusCode, 200);
  EXPECT_EQ(response->header.get("etag"), "\"v1\"");
  EXPECT_EQ(response->contentLength, 5);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "HEAD");
  EXPECT_EQ(requests[0]["target"], "/dir/file");
  EXPECT_EQ(FixtureServer::header(requests[0], "User-Agent"),
            fmt::format("{}/{} ({})", build::kToolName, build::kVersion, build::kDescription));
}

TEST_F(ClientTest, RequestIsSentAsPreparedAndRedirectsAreFollowed) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  server.route("/old", {{"status", 303}, {"headers", {{"Location", "/new"}}}});
  server.route("/new", {{"body", "moved here"}});

  HttpRequest request{.method = "POST", .url = server.url("/old"), .body = "{}"};
  request.header.set("content-type", "application/json");
  auto response = Request(request);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->statusCode, 200);
  EXPECT_THAT(readAll(*response->body), ::testing::Optional(std::string("moved here")));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(FixtureServer::header(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(FixtureServer::header(requests[0], "User-Agent"), "");
  EXPECT_EQ(requests[1]["method"], "GET");  // 303 turns the POST into a GET
}

TEST_F(ClientTest, ErrorsNameTheRequest) {
  EXPECT_THAT(HEAD("http://exa mple/"), FailedWithMessage(StartsWith("invalid URL: parse")));
  EXPECT_THAT(HEAD("ftp://example.com/x"),
              FailedWithMessage("Head \"ftp://example.com/x\": unsupported protocol scheme \"ftp\""));
  int closed = rix::testing::freePort();
  EXPECT_THAT(HEAD(fmt::format("http://127.0.0.1:{}/", closed)),
              FailedWithMessage(StartsWith(fmt::format("Head \"http://127.0.0.1:{}/\": ", closed))));
}

TEST_F(ClientTest, RedirectLoopsStop) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  server.route("/loop", {{"status", 302}, {"headers", {{"Location", "/loop"}}}});
  EXPECT_THAT(HEAD(server.url("/loop")), FailedWithMessage(HasSubstr("stopped after 10 redirects")));
}

TEST_F(ClientTest, TheProxySettingComesFirst) {
  FixtureServer server;
  TinyProxy proxy;
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  settings.proxy = "  " + proxy.address() + " ";
  setenv("HTTP_PROXY", "http://[::1", 1);  // would fail the request if consulted
  internet = {1, "127.0.0.1:1"};

  auto response = HEAD(server.url("/"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->statusCode, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(FixtureServer::header(server.requests()[0], "Via"), HasSubstr("tinyproxy"));

  settings.proxy = "http://[bad";
  EXPECT_THAT(HEAD(server.url("/")), FailedWithMessage(HasSubstr("invalid proxy address in the proxy setting")));
}

TEST_F(ClientTest, HttpsGoesThroughTheProxyWithItsCredentials) {
  Nginx nginx;
  TinyProxy proxy("sync", "s3cret");
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  nginx.put("file.txt", "over CONNECT");
  settings.proxy = proxy.address();

  settings.proxyAuth = "sync:wrong";
  auto refused = HEAD(nginx.httpsUrl("/file.txt"));
  EXPECT_FALSE(refused.has_value() && refused->statusCode == 200);

  for (std::string auth : {"sync:s3cret", "Basic c3luYzpzM2NyZXQ="}) {
    SCOPED_TRACE(auth);
    settings.proxyAuth = auth;
    auto response = HEAD(nginx.httpsUrl("/file.txt"));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(response->contentLength, 12);
  }
  EXPECT_THAT(proxy.log(), HasSubstr("CONNECT"));
}

TEST_F(ClientTest, WindowsProxyValuesPickTheProxyPerScheme) {
  FixtureServer plainProxy;  // answers absolute-form requests as a proxy would
  TinyProxy connectProxy;
  Nginx nginx;
  ASSERT_TRUE(plainProxy.ok()) << plainProxy.error();
  ASSERT_TRUE(connectProxy.ok()) << connectProxy.error();
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  plainProxy.route("/asset", {{"body", "via proxy"}});
  nginx.put("secure.txt", "secure");

  internet = {1, fmt::format("http=127.0.0.1:{};https={}", plainProxy.port(), connectProxy.address())};
  auto plain = HEAD("http://origin.invalid/asset");
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_EQ(plain->statusCode, 200);
  ASSERT_EQ(plainProxy.requests().size(), 1u);
  EXPECT_EQ(plainProxy.requests()[0]["target"], "http://origin.invalid/asset");

  auto secure = HEAD(nginx.httpsUrl("/secure.txt"));
  ASSERT_TRUE(secure.has_value()) << secure.error().message();
  EXPECT_EQ(secure->statusCode, 200);
  EXPECT_THAT(connectProxy.log(), HasSubstr("CONNECT"));

  internet = {1, fmt::format("127.0.0.1:{}", plainProxy.port())};  // one proxy for everything
  ASSERT_TRUE(HEAD("http://other.invalid/asset").has_value());
  EXPECT_EQ(plainProxy.requests().back()["target"], "http://other.invalid/asset");

  internet = {0, fmt::format("127.0.0.1:{}", plainProxy.port())};  // switched off: direct
  nginx.put("direct.txt", "d");
  ASSERT_TRUE(HEAD(nginx.httpUrl("/direct.txt")).has_value());
  EXPECT_EQ(plainProxy.requests().size(), 2u);
}

TEST_F(ClientTest, EnvironmentProxiesAreOurs) {
  FixtureServer plainProxy;
  ASSERT_TRUE(plainProxy.ok()) << plainProxy.error();
  plainProxy.route("/x", {{"body", "env"}});
  setenv("http_proxy", fmt::format("127.0.0.1:{}", plainProxy.port()).c_str(), 1);
  auto response = HEAD("http://origin.invalid/x");
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(plainProxy.requests().at(0)["target"], "http://origin.invalid/x");

  // Loopback targets never use the environment's proxy.
  ASSERT_TRUE(HEAD(plainProxy.url("/x")).has_value());
  EXPECT_EQ(plainProxy.requests().at(1)["target"], "/x");

  setenv("HTTPS_PROXY", "http://user:hunter2@[::1", 1);
  auto bad = HEAD("https://origin.invalid/x");
  EXPECT_THAT(bad, FailedWithMessage(HasSubstr("invalid proxy address in HTTPS_PROXY")));
  EXPECT_THAT(bad, FailedWithMessage(Not(HasSubstr("hunter2"))));
}

TEST_F(ClientTest, CertificatesAreCheckedUnlessAllowedInsecure) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  nginx.put("a.txt", "a");
  ASSERT_TRUE(HEAD(nginx.httpsUrl("/a.txt")).has_value());

  setenv("SSL_CERT_FILE", "/dev/null", 1);  // nothing trusted
  EXPECT_FALSE(NewClient(std::chrono::seconds(5)).Head(nginx.httpsUrl("/a.txt")).has_value());
  auto insecure = NewClient(std::chrono::seconds(5), true).Head(nginx.httpsUrl("/a.txt"));
  ASSERT_TRUE(insecure.has_value()) << insecure.error().message();
  EXPECT_EQ(insecure->statusCode, 200);
}

TEST_F(ClientTest, BodiesReadInPiecesOfAnySizeArriveWhole) {
  // Reads smaller and larger than what the transfer delivers at once make
  // it hold data back and hand it over later, over HTTP/1.1 and HTTP/2.
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  nginx.put("big.bin", body);

  for (const auto& [url, proto] : {std::pair{nginx.httpUrl("/big.bin"), "HTTP/1.1"},
                                   std::pair{nginx.httpsUrl("/big.bin"), "HTTP/2"}}) {
    SCOPED_TRACE(url);
    auto response = Request(HttpRequest{.url = url});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->proto, proto);
    std::string received;
    std::vector<char> buffer(1 << 20);
    const std::size_t sizes[] = {1, 1000, 300000, 1 << 20};
    for (std::size_t i = 0;; ++i) {
      auto n = response->body->read(std::span<char>(buffer.data(), sizes[i % std::size(sizes)]));
      ASSERT_TRUE(n.has_value()) << n.error().message();
      if (*n == 0) break;
      received.append(buffer.data(), *n);
    }
    response->body->close();
    EXPECT_TRUE(received == body) << "received " << received.size() << " bytes";
  }
}

TEST_F(ClientTest, SharedClientKeepsItsConnection) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  for (int i = 0; i < 3; ++i) {
    auto response = HEAD(server.url("/"));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    response->body->close();
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["peer"], requests[1]["peer"]);
  EXPECT_EQ(requests[1]["peer"], requests[2]["peer"]);
}

}  // namespace
}  // namespace rix::common::http
