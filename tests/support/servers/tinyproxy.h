// tinyproxy on 127.0.0.1 as a real HTTP proxy (CONNECT included), with
// optional basic authentication.
#pragma once

#include <string>

#include "support/servers/loopback.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::testing {

class TinyProxy {
 public:
  // With a user, the proxy demands those basic credentials.
  explicit TinyProxy(const std::string& user = "", const std::string& password = "");
  ~TinyProxy();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string address() const;
  // What tinyproxy logged so far (connections, CONNECT requests).
  std::string log() const;

 private:
  TempDir dir_;
  Subprocess process_;
  int port_ = 0;
  bool ok_ = false;
  std::string error_;
};

}  // namespace rix::testing
