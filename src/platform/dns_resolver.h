// Name lookups in the domain name system, through the system's resolver
// configuration.
//
// On this host the servers come from /etc/resolv.conf unless
// RIX_DNS_SERVERS names others: a comma-separated list of "address" or
// "address:port" entries ("127.0.0.1:5353", "[::1]:53").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

struct MXRecord {
  std::string host;  // without a trailing dot
  std::uint16_t preference = 0;
};

// The mail exchangers of `domain`, lowest preference first. A name that
// does not exist is NotFound; a name that exists without MX records gives
// an empty list.
[[nodiscard]] Result<std::vector<MXRecord>> lookupMX(std::string_view domain);

// The numeric addresses of `host` (IPv4 and IPv6, in the resolver's order);
// a numeric address is its own answer. A name that does not exist is
// NotFound.
[[nodiscard]] Result<std::vector<std::string>> lookupHost(std::string_view host);

}  // namespace rix::platform
