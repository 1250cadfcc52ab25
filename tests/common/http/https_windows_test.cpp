// HTTPS on Windows trusts the system's roots: a loopback server of the
// machine Wine runs on (openssl s_server) presents a certificate of the
// test PKI, whose root the prefix's root store holds, or a self-signed one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "common/http/client.h"
#include "common/http/verify_certificate.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"

namespace rix::common::http {
namespace {

using rix::testing::pkiFile;
using rix::testing::Succeeded;

// A TLS server on a free loopback port with the certificate NAME.pem.
struct TlsServer {
  explicit TlsServer(const std::string& name) {
    using rix::testing::peerPath;
    auto started = rix::testing::MachineProcess::start(
        {"openssl", "s_server", "-accept", "127.0.0.1:0", "-www", "-cert", peerPath(pkiFile(name + ".pem")), "-key",
         peerPath(pkiFile(name + ".key.pem")), "-cert_chain", peerPath(pkiFile("intermediate.pem"))});
    if (!started) return;
    process = std::move(*started);
    std::smatch m;
    for (int i = 0; i < 200; ++i) {
      const std::string banner = process->output();
      if (std::regex_search(banner, m, std::regex(R"(ACCEPT 127\.0\.0\.1:(\d+))"))) {
        url = "https://localhost:" + m[1].str() + "/";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::unique_ptr<rix::testing::MachineProcess> process;
  std::string url;  // empty when it did not start
};

TEST(HttpsOnWindows, TheSystemsRootsDecide) {
  if (!rix::testing::trustTestRoot(pkiFile("root.pem"))) {
    GTEST_SKIP() << "the test root is not in this machine's root store";
  }
  const Client client = NewClient(std::chrono::seconds(10), false, Inputs{});
  {
    TlsServer trusted("server");
    ASSERT_FALSE(trusted.url.empty()) << (trusted.process ? trusted.process->output() : "not started");
    auto request = makeRequest("GET", trusted.url);
    ASSERT_THAT(request, Succeeded());
    auto response = client.Request(*request);
    ASSERT_THAT(response, Succeeded());
    EXPECT_EQ(response->statusCode, 200);
    (void)readAll(*response->body);
    EXPECT_TRUE(VerifyCertificate(trusted.url).ok) << VerifyCertificate(trusted.url).message;
  }
  {
    TlsServer untrusted("server-self-signed");
    ASSERT_FALSE(untrusted.url.empty());
    auto request = makeRequest("GET", untrusted.url);
    ASSERT_THAT(request, Succeeded());
    EXPECT_FALSE(client.Request(*request).has_value());
    EXPECT_FALSE(VerifyCertificate(untrusted.url).ok);
  }
}

}  // namespace
}  // namespace rix::common::http
