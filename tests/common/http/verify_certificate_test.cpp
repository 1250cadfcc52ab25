/*
 * Tests VerifyCertificate's ok flag and message prefix for each outcome: URLs refused before
 * connecting, and nginx serving a chain signed by the test root, reached by name or by IP with an
 * upper-case scheme. It also covers a self-signed server and a port with nothing listening.
 * HttpTest sets the test root as the trust store.
 */
#include "common/http/verify_certificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_fixture.h"
#include "support/servers/fixture_server.h"
#include "support/servers/nginx.h"

namespace rix::common::http {
namespace {

using rix::testing::FixtureServer;
using ::testing::StartsWith;

class VerifyCertificateTest : public HttpTest {};

TEST_F(VerifyCertificateTest, RefusalsBeforeConnecting) {
  struct Case {
    const char* url;
    const char* message;
  } cases[] = {
      {"http://localhost/", "URL must use https"},
      {"https:///path", "URL host is required"},
      {"https://a b/", "invalid URL: parse \"https://a b/\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto check = VerifyCertificate(c.url);
    EXPECT_FALSE(check.ok);
    EXPECT_THAT(check.message, StartsWith(c.message));
  }
}

TEST_F(VerifyCertificateTest, TrustedChainSelfSignedAndNoServer) {
  rix::testing::Nginx nginx;
  ASSERT_TRUE(nginx.ok()) << nginx.error();
  auto good = VerifyCertificate(nginx.httpsUrl("/"));
  EXPECT_TRUE(good.ok) << good.message;
  EXPECT_EQ(good.message, "");

  auto byIp = VerifyCertificate(fmt::format("HTTPS://127.0.0.1:{}", nginx.httpsPort()));
  EXPECT_TRUE(byIp.ok) << byIp.message;

  FixtureServer selfSigned({.tls = true, .certificate = "server-self-signed"});
  ASSERT_TRUE(selfSigned.ok()) << selfSigned.error();
  auto bad = VerifyCertificate(selfSigned.url("/"));
  EXPECT_FALSE(bad.ok);
  EXPECT_THAT(bad.message, StartsWith("certificate validation failed: "));

  // Nothing listens on the free port, so the failure is reported as a failed handshake, not a
  // failed validation.
  auto none = VerifyCertificate(fmt::format("https://127.0.0.1:{}/", rix::testing::freePort()));
  EXPECT_FALSE(none.ok);
  EXPECT_THAT(none.message, StartsWith("TLS handshake failed: "));
}

}  // namespace
}  // namespace rix::common::http
