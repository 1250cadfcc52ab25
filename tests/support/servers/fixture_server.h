// The controllable server of tests/support/servers/fixture_server.py: routes
// set from the test (status, body, ETag, a body cut short, held until the
// test lets it go, or of no announced length, an endless trickle), a log of
// every request, optionally TLS and HTTP/2 resets.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/servers/loopback.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::testing {

class FixtureServer {
 public:
  struct Options {
    bool tls = false;      // serve https with the test PKI's server certificate
    bool h2Reset = false;  // offer HTTP/2 and reset every HTTP/2 stream
    std::string certificate = "server";  // test PKI name of the TLS certificate
  };
  FixtureServer() : FixtureServer(Options{}) {}
  explicit FixtureServer(Options options);
  ~FixtureServer();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const;

  // Sets (replaces) the route of a path; see fixture_server.py.
  void route(const std::string& path, nlohmann::json route);
  // Lets the answers held on a path (route "hold") go on.
  void release(const std::string& path);
  // The requests received so far, oldest first.
  std::vector<nlohmann::json> requests() const;
  // The value of a header field of a logged request ("" when absent).
  static std::string header(const nlohmann::json& request, const std::string& name);

 private:
  TempDir dir_;
  Subprocess process_;
  nlohmann::json routes_ = nlohmann::json::object();
  Options options_;
  int port_ = 0;
  bool ok_ = false;
  std::string error_;
  std::string scheme_ = "http";
};

}  // namespace rix::testing
