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
// address counts as its IPv4 address; an IPv6 address with a zone counts
// as the address). An internationalised name is judged by the ASCII form
// it is looked up under, so one that maps to "localhost" or an address is
// refused as that; a name without such a form is refused as well.
bool IsBlockedRemoteHost(std::string_view host);

}  // namespace rix::common::urlguard
