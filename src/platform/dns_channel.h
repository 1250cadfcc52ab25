// What the resolver library leaves to each system: readying its sockets,
// waiting on them, and the text of an address it found. The lookups
// themselves are in dns_resolver.cpp.
#pragma once

#include <ares.h>

#include <optional>
#include <string>

#include "common/errors/errors.h"

namespace rix::platform::dns {

// Readies the system's sockets for the library, once for the process.
Status startSockets();

// Drives `channel` until every query on it has called back, waiting at most
// `tryTimeoutMs` at a time when the library names no time of its own.
void drive(ares_channel channel, int tryTimeoutMs);

// The numeric text of an IPv4 or IPv6 address; nullopt for other families.
std::optional<std::string> addressText(const ares_addrinfo_node& node);

}  // namespace rix::platform::dns
