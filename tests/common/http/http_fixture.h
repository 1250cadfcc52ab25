// Shared set-up of the network tests: a private cache directory (the `root`
// setting points into a temporary directory), no proxy from anywhere, and
// the test PKI's root as the system trust store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "common/http/download.h"
#include "common/http/inputs.h"
#include "support/pki.h"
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
    settings.root = (temp.path() / "data" / "installs").string();
    setHttpSettingsReader([this] { return settings; });
    setInternetSettingsReader([this] { return internet; });
  }
  void TearDown() override {
    setHttpSettingsReader({});
    setInternetSettingsReader({});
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

  // Starts a download and waits for its one result.
  static DownloadResult fetch(const std::string& url, DownloadConfig config = {}) {
    auto job = Download(url, std::move(config));
    if (!job) return DownloadResult{std::nullopt, job.error()};
    auto result = job->Result->receive();
    EXPECT_TRUE(result.has_value());
    return result.value_or(DownloadResult{});
  }

  rix::testing::TempDir temp;
  HttpSettings settings;
  InternetSettings internet;
};

}  // namespace rix::common::http
