/*
 * Starts tinyproxy in the foreground (-d) on a free loopback port, with a configuration written to
 * a temporary directory that admits only 127.0.0.1. It waits until the port accepts connections. A
 * non-empty user adds BasicAuth, so the proxy demands those credentials.
 */
#include "support/servers/tinyproxy.h"

#include <fmt/format.h>

#include <fstream>

namespace rix::testing {

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
  port_ = freePort();
  std::string conf = fmt::format("Port {}\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Info\n", port_);
  if (!user.empty()) conf += fmt::format("BasicAuth {} {}\n", user, password);
  std::ofstream(dir_.path() / "tinyproxy.conf") << conf;
  std::string log = (dir_.path() / "output.log").string();
  auto started = Subprocess::start({"tinyproxy", "-d", "-c", (dir_.path() / "tinyproxy.conf").string()},
                                   {.searchPath = true, .logFile = log});
  if (!started) {
    error_ = started.error().message();
    return;
  }
  process_ = std::move(*started);
  if (!waitForPort(port_)) {
    error_ = "tinyproxy did not start: " + readText(log);
    return;
  }
  ok_ = true;
}

TinyProxy::~TinyProxy() { process_.stop(); }

// Reads the same output.log that receives the process's stdout and stderr.
std::string TinyProxy::log() const { return readText((dir_.path() / "output.log").string()); }

std::string TinyProxy::address() const { return fmt::format("127.0.0.1:{}", port_); }

}  // namespace rix::testing
