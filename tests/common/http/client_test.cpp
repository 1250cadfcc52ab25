#include "common/http/client.h"

#include <array>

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

  auto response = HEAD(server.url("//dir//file/#top"), inputs);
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
  auto response = Request(request, inputs);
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
  EXPECT_THAT(HEAD("http://exa mple/", inputs), FailedWithMessage(StartsWith("invalid URL: parse")));
  EXPECT_THAT(HEAD("ftp://example.com/x", inputs),
              FailedWithMessage("Head \"ftp://example.com/x\": unsupported protocol scheme \"ftp\""));
  int closed = rix::testing::freePort();
  EXPECT_THAT(HEAD(fmt::format("http://127.0.0.1:{}/", closed), inputs),
              FailedWithMessage(StartsWith(fmt::format("Head \"http://127.0.0.1:{}/\": ", closed))));
}

TEST_F(ClientTest, RedirectLoopsStop) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  server.route("/loop", {{"status", 302}, {"headers", {{"Location", "/loop"}}}});
  EXPECT_THAT(HEAD(server.url("/loop"), inputs), FailedWithMessage(HasSubstr("stopped after 10 redirects")));
}

TEST_F(ClientTest, TheProxySettingComesFirst) {
  FixtureServer server;
  TinyProxy proxy;
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  inputs.proxy.address = "  " + proxy.address() + " ";
  setenv("HTTP_PROXY", "http://[::1", 1);  // would fail the request if consulted
  setWindowsProxy(1, "127.0.0.1:1");

  auto response = HEAD(server.url("/"), inputs);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->statusCode, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(FixtureServer::header(server.requests()[0], "Via"), HasSubstr("tinyproxy"));

  inputs.proxy.address = "http://[bad";
  EXPECT_THAT(HEAD(server.url("/"), inputs),
              FailedWithMessage(HasSubstr("invalid proxy address in the proxy setting")));
}

TEST_F(ClientTest, HttpsGoesThroughTheProxyWithItsCredentials) {
  Nginx nginx;
  TinyProxy proxy("sync", "s3cret");
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  nginx.put("file.txt", "over CONNECT");
  inputs.proxy.address = proxy.address();

  inputs.proxy.auth = "sync:wrong";
  auto refused = HEAD(nginx.httpsUrl("/file.txt"), inputs);
  EXPECT_FALSE(refused.has_value() && refused->statusCode == 200);

  for (std::string auth : {"sync:s3cret", "Basic c3luYzpzM2NyZXQ="}) {
    SCOPED_TRACE(auth);
    inputs.proxy.auth = auth;
    auto response = HEAD(nginx.httpsUrl("/file.txt"), inputs);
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

  setWindowsProxy(1, fmt::format("http=127.0.0.1:{};https={}", plainProxy.port(), connectProxy.address()));
  auto plain = HEAD("http://origin.invalid/asset", inputs);
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_EQ(plain->statusCode, 200);
  ASSERT_EQ(plainProxy.requests().size(), 1u);
  EXPECT_EQ(plainProxy.requests()[0]["target"], "http://origin.invalid/asset");

  auto secure = HEAD(nginx.httpsUrl("/secure.txt"), inputs);
  ASSERT_TRUE(secure.has_value()) << secure.error().message();
  EXPECT_EQ(secure->statusCode, 200);
  EXPECT_THAT(connectProxy.log(), HasSubstr("CONNECT"));

  setWindowsProxy(1, fmt::format("127.0.0.1:{}", plainProxy.port()));  // one proxy for everything
  ASSERT_TRUE(HEAD("http://other.invalid/asset", inputs).has_value());
  EXPECT_EQ(plainProxy.requests().back()["target"], "http://other.invalid/asset");

  setWindowsProxy(0, fmt::format("127.0.0.1:{}", plainProxy.port()));  // switched off: direct
  nginx.put("direct.txt", "d");
  ASSERT_TRUE(HEAD(nginx.httpUrl("/direct.txt"), inputs).has_value());
  EXPECT_EQ(plainProxy.requests().size(), 2u);
}

TEST_F(ClientTest, EnvironmentProxiesAreOurs) {
  FixtureServer plainProxy;
  ASSERT_TRUE(plainProxy.ok()) << plainProxy.error();
  plainProxy.route("/x", {{"body", "env"}});
  setenv("http_proxy", fmt::format("127.0.0.1:{}", plainProxy.port()).c_str(), 1);
  auto response = HEAD("http://origin.invalid/x", inputs);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(plainProxy.requests().at(0)["target"], "http://origin.invalid/x");

  // Loopback targets never use the environment's proxy.
  ASSERT_TRUE(HEAD(plainProxy.url("/x"), inputs).has_value());
  EXPECT_EQ(plainProxy.requests().at(1)["target"], "/x");

  setenv("HTTPS_PROXY", "http://user:hunter2@[::1", 1);
  auto bad = HEAD("https://origin.invalid/x", inputs);
  EXPECT_THAT(bad, FailedWithMessage(HasSubstr("invalid proxy address in HTTPS_PROXY")));
  EXPECT_THAT(bad, FailedWithMessage(Not(HasSubstr("hunter2"))));
}

TEST_F(ClientTest, CertificatesAreCheckedUnlessAllowedInsecure) {
  Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  nginx.put("a.txt", "a");
  ASSERT_TRUE(HEAD(nginx.httpsUrl("/a.txt"), inputs).has_value());

  setenv("SSL_CERT_FILE", "/dev/null", 1);  // nothing trusted
  EXPECT_FALSE(NewClient(std::chrono::seconds(5), false, inputs).Head(nginx.httpsUrl("/a.txt")).has_value());
  auto insecure = NewClient(std::chrono::seconds(5), true, inputs).Head(nginx.httpsUrl("/a.txt"));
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
    auto response = Request(HttpRequest{.url = url}, inputs);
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
    auto response = HEAD(server.url("/"), inputs);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    response->body->close();
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["peer"], requests[1]["peer"]);
  EXPECT_EQ(requests[1]["peer"], requests[2]["peer"]);
}

TEST_F(ClientTest, RequestReturnsWhenTheHeadEndsAndTheBodyKeepsTheTimeLimit) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  // Nothing of the body comes before the test lets it, which it does only
  // once Request has returned: a Request that waited for body bytes would
  // run into the time limit and fail, or hand over a dead transfer.
  server.route("/held", {{"body", "held back"}, {"hold", 0}});
  auto response = NewClient(std::chrono::seconds(20), false, inputs).Request(HttpRequest{.url = server.url("/held")});
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->statusCode, 200);
  EXPECT_EQ(response->contentLength, 9);
  server.release("/held");
  EXPECT_THAT(readAll(*response->body), ::testing::Optional(std::string("held back")));

  // A body that never comes runs into the client's time limit.
  server.route("/stalled", {{"body", "never"}, {"hold", 0}});
  auto stalled = NewClient(std::chrono::seconds(3), false, inputs).Request(HttpRequest{.url = server.url("/stalled")});
  ASSERT_TRUE(stalled.has_value()) << stalled.error().message();
  std::array<char, 16> buffer;
  auto n = stalled->body->read(buffer);
  ASSERT_FALSE(n.has_value()) << "read " << *n << " bytes of a held body";
  EXPECT_TRUE(errors::isKind(n.error(), errors::Kind::Timeout)) << n.error().message();
}

TEST_F(ClientTest, NoProxyVariablesNeverBypassTheSettingOrTheWindowsProxy) {
  FixtureServer plainProxy;
  ASSERT_TRUE(plainProxy.ok()) << plainProxy.error();
  plainProxy.route("/x", {{"body", "via proxy"}});
  setenv("NO_PROXY", "*", 1);
  setenv("no_proxy", "origin.invalid", 1);
  const std::string address = fmt::format("127.0.0.1:{}", plainProxy.port());

  for (bool fromSetting : {true, false}) {
    SCOPED_TRACE(fromSetting ? "proxy setting" : "Windows proxy");
    inputs.proxy.address = fromSetting ? address : "";
    setWindowsProxy(fromSetting ? 0 : 1, address);
    std::size_t before = plainProxy.requests().size();
    auto response = HEAD("http://origin.invalid/x", inputs);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    ASSERT_EQ(plainProxy.requests().size(), before + 1);
    EXPECT_EQ(plainProxy.requests().back()["target"], "http://origin.invalid/x");
  }
}

TEST_F(ClientTest, ProxyAuthGoesOnlyToTheProxyOfTheSetting) {
  FixtureServer plainProxy;
  ASSERT_TRUE(plainProxy.ok()) << plainProxy.error();
  plainProxy.route("/x", {{"body", "via proxy"}});
  const std::string address = fmt::format("127.0.0.1:{}", plainProxy.port());
  inputs.proxy.auth = "sync:s3cret";

  auto proxyAuthorization = [&] {
    auto response = HEAD("http://origin.invalid/x", inputs);
    EXPECT_TRUE(response.has_value()) << response.error().message();
    return FixtureServer::header(plainProxy.requests().back(), "Proxy-Authorization");
  };
  inputs.proxy.address = address;
  EXPECT_EQ(proxyAuthorization(), "Basic c3luYzpzM2NyZXQ=");

  inputs.proxy.address = "";
  setenv("HTTP_PROXY", address.c_str(), 1);
  EXPECT_EQ(proxyAuthorization(), "") << "environment proxy";
  unsetenv("HTTP_PROXY");
  setWindowsProxy(1, address);
  EXPECT_EQ(proxyAuthorization(), "") << "Windows proxy";
  EXPECT_EQ(plainProxy.requests().size(), 3u);
}

TEST_F(ClientTest, UnusableProxyAddressesAreRefusedWithoutTheirCredentials) {
  struct Case {
    std::string setting, environment, windows;
    std::string message;
  } cases[] = {
      {"ftp://user:hunter2@127.0.0.1:3128", "", "",
       "invalid proxy address in the proxy setting: unsupported proxy scheme \"ftp\""},
      {"user:hunter2@127.0.0.1:70000", "", "", "invalid proxy address in the proxy setting: port 70000 is out of range"},
      {"", "socks9://user:hunter2@127.0.0.1:1080", "",
       "invalid proxy address in HTTP_PROXY: unsupported proxy scheme \"socks9\""},
      {"", "http://user:hunter2@127.0.0.1:99999", "", "invalid proxy address in HTTP_PROXY: port 99999 is out of range"},
      {"", "", "http=user:hunter2@127.0.0.1:123456",
       "invalid proxy address in the Windows proxy setting: port 123456 is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    inputs.proxy.address = c.setting;
    if (c.environment.empty()) {
      unsetenv("HTTP_PROXY");
    } else {
      setenv("HTTP_PROXY", c.environment.c_str(), 1);
    }
    setWindowsProxy(c.windows.empty() ? 0 : 1, c.windows);
    auto response = HEAD("http://origin.invalid/", inputs);
    EXPECT_THAT(response, FailedWithMessage(HasSubstr(c.message)));
    EXPECT_THAT(response, FailedWithMessage(Not(HasSubstr("hunter2"))));
  }
}

TEST_F(ClientTest, LineBreaksAndNulInHeaderFieldsAreRefused) {
  FixtureServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  struct Case {
    std::string name, value;
    std::string message;
  } cases[] = {
      {"X-Trace", "a\r\nX-Injected: 1", "invalid header field value for \"X-Trace\""},
      {"X-Trace", "a\nX-Injected: 1", "invalid header field value for \"X-Trace\""},
      {"X-Trace", std::string("a\0X", 3), "invalid header field value for \"X-Trace\""},
      {"X-Trace\r\nX-Injected", "1", "invalid header field name \"X-Trace\\r\\nX-Injected\""},
      {"X-Trace: 1\nX-Injected", "1", "invalid header field name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    HttpRequest request{.url = server.url("/")};
    request.header.add(c.name, c.value);
    EXPECT_THAT(Request(request, inputs), FailedWithMessage(HasSubstr(c.message)));
  }
  EXPECT_THAT(Request(HttpRequest{.method = "GET / HTTP/1.1\r\nX-Injected: 1\r\nX", .url = server.url("/")}, inputs),
              FailedWithMessage(HasSubstr("invalid method")));

  inputs.proxy = {.address = fmt::format("127.0.0.1:{}", server.port()), .auth = "Basic eA==\r\nX-Injected: 1"};
  EXPECT_THAT(HEAD(server.url("/"), inputs), FailedWithMessage(HasSubstr("invalid proxy_auth value")));
  EXPECT_THAT(server.requests(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace rix::common::http
