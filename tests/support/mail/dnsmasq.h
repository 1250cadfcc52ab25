// dnsmasq on 127.0.0.1 as the only DNS server: it answers for the names it
// is given and says NXDOMAIN for every other name under "test".
#pragma once

#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::testing {

struct DnsZone {
  struct MX {
    std::string domain, host;
    int preference = 10;
  };
  struct Host {
    std::string name, address;
  };
  std::vector<MX> mx;
  std::vector<Host> hosts;  // A or AAAA records
};

class Dnsmasq {
 public:
  explicit Dnsmasq(const DnsZone& zone);
  ~Dnsmasq();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // What RIX_DNS_SERVERS takes: "127.0.0.1:<port>".
  std::string server() const;

 private:
  TempDir dir_;
  Subprocess process_;
  int port_ = 0;
  bool ok_ = false;
  std::string error_;
};

}  // namespace rix::testing
