// Which feed URLs the tool reads: https only, on a trusted host or one of
// its subdomains, and on the code-hosting host only below the project's
// repository.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rix::sync::meta {

// Whether `url` is https and its host (with its port when one is written)
// is one of `hosts` or ends with "." and one of them. A URL that does not
// parse, another scheme, and a code-host path outside the repository are
// also told on standard error.
bool IsTrustedURL(std::string_view url, std::span<const std::string> hosts);

// The trusted hosts of this build, in order.
std::vector<std::string> NewsTrustedHosts();
std::vector<std::string> ReleaseTrustedHosts();

}  // namespace rix::sync::meta
