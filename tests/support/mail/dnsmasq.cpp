/*
 * Starts dnsmasq as a local DNS server for a test. The constructor writes a configuration from the
 * zone's MX and host records, starts dnsmasq in the foreground, and waits until its port accepts
 * TCP. On failure it records the reason in error_ and leaves ok_ false.
 */
#include "support/mail/dnsmasq.h"

#include <fstream>

#include <fmt/format.h>

#include "support/servers/loopback.h"

namespace rix::testing {

Dnsmasq::Dnsmasq(const DnsZone& zone) {
  port_ = freePort();
  std::string conf = fmt::format(
      "port={}\nlisten-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\nno-poll\nlocal=/test/\n"
      "user=root\n",
      port_);
  for (const auto& mx : zone.mx) conf += fmt::format("mx-host={},{},{}\n", mx.domain, mx.host, mx.preference);
  for (const auto& host : zone.hosts) conf += fmt::format("host-record={},{}\n", host.name, host.address);
  const std::string confFile = dir_.write("dnsmasq.conf", conf).string();
  const std::string log = (dir_.path() / "output.log").string();
  // An empty --pid-file disables the pid file, and --log-facility=- sends dnsmasq's log to its
  // output, which goes to output.log for the error message below.
  auto started = Subprocess::start(
      {"dnsmasq", "--keep-in-foreground", "--conf-file=" + confFile, "--pid-file=", "--log-facility=-"},
      {.searchPath = true, .logFile = log});
  // Failures are reported through ok() and error(), not by throwing, so the caller checks ok()
  // before using server().
  if (!started) {
    error_ = started.error().message();
    return;
  }
  process_ = std::move(*started);
  // dnsmasq serves TCP on the same port once it is ready.
  if (!waitForPort(port_)) {
    error_ = "dnsmasq did not start: " + readText(log);
    return;
  }
  ok_ = true;
}

Dnsmasq::~Dnsmasq() { process_.stop(); }

std::string Dnsmasq::server() const { return fmt::format("127.0.0.1:{}", port_); }

}  // namespace rix::testing
