// Whether a URL may be used to reach a remote server: http or https, a
// host, and a host that is not this machine or a local-network address
// given literally. Works on the text alone; names are not resolved.
#pragma once

#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::urlguard {

// `label` names the value in messages (a setting key, or "url").
[[nodiscard]] Status ValidateRemoteHTTPURL(std::string_view label, std::string_view rawUrl);

// True for "localhost" and for loopback, link-local, link-local multicast,
// private, unique-local and unspecified addresses (an IPv4-mapped IPv6
// address counts as its IPv4 address).
bool IsBlockedRemoteHost(std::string_view host);

}  // namespace rix::common::urlguard
