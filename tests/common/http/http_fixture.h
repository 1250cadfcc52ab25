// Shared set-up of the network tests: a private cache directory in a
// temporary directory, no proxy from anywhere (an empty registry of the
// test's own for the Windows proxy values), and the test PKI's root as the
// system trust store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/http/download.h"
#include "common/http/inputs.h"
#include "common/registry/registry.h"
#include "support/pki.h"
#include "support/registry_sandbox.h"
#include "support/temp_dir.h"

namespace rix::common::http {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                             "REQUEST_METHOD", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    setenv("SSL_CERT_FILE", rix::testing::pkiFile("root.pem").c_str(), 1);
    inputs.cacheDir = cacheDir();
  }

  // The user's Windows proxy values, as the registry holds them.
  static void setWindowsProxy(std::uint32_t enable, const std::string& server) {
    const std::string key = "HKCU/Software/Microsoft/Windows/CurrentVersion/Internet Settings/";
    ASSERT_TRUE(registry::Put(enable, std::vector<std::string>{key + "ProxyEnable"}).has_value());
    ASSERT_TRUE(registry::Put(server, std::vector<std::string>{key + "ProxyServer"}).has_value());
  }

  std::filesystem::path cacheDir() const { return temp.path() / "data" / ".cache" / "http"; }
  std::set<std::string> cacheFiles() const {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(cacheDir(), ec), end; !ec && it != end; it.increment(ec)) {
      names.insert(it->path().filename().string());
    }
    return names;
  }

  // Starts a download with the test's inputs and waits for its one result.
  DownloadResult fetch(const std::string& url, DownloadConfig config = {}) const {
    config.Inputs = inputs;
    auto job = Download(url, std::move(config));
    if (!job) return std::unexpected(job.error());
    auto result = job->Outcome->receive();
    EXPECT_TRUE(result.has_value());
    if (!result) return std::unexpected(Error("no result"));
    return std::move(*result);
  }

  rix::testing::TempDir temp;
  rix::testing::RegistrySandbox registrySandbox;
  Inputs inputs;
};

}  // namespace rix::common::http
