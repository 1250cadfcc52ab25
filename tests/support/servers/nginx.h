// nginx on 127.0.0.1 serving a directory over http and https (the test
// PKI's server certificate), with real ETags, HEAD and If-None-Match.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/servers/loopback.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::testing {

struct NginxOptions {
  // The https certificate chain and key; empty: the test PKI's server
  // certificate for localhost and 127.0.0.1.
  std::filesystem::path certChain;
  std::filesystem::path key;
  // More directives for the server block (locations, redirects).
  std::string serverConfig;
};

class Nginx {
 public:
  // Starts nginx; check ok() (the reason is in error()).
  explicit Nginx(const NginxOptions& options = {});
  // The same with `serverConfig` added to the server block: locations that
  // answer with a status, a header of their own or no ETag.
  explicit Nginx(const std::string& serverConfig) : Nginx(withServerConfig(serverConfig)) {}
  ~Nginx();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // The directory served at "/".
  std::filesystem::path root() const { return dir_.path() / "www"; }
  // Writes a file below the served root.
  std::filesystem::path put(const std::string& relative, std::string_view content) const;
  std::string httpUrl(const std::string& path) const;
  std::string httpsUrl(const std::string& path) const;
  int httpPort() const { return httpPort_; }
  // One line per request so far: "<connection number> <method> <uri> <status>".
  std::string accessLog() const;
  int httpsPort() const { return httpsPort_; }

 private:
  static NginxOptions withServerConfig(const std::string& serverConfig) {
    NginxOptions options;
    options.serverConfig = serverConfig;
    return options;
  }
  TempDir dir_;
  Subprocess process_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  bool ok_ = false;
  std::string error_;
};

}  // namespace rix::testing
