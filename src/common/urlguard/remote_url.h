// A URL as a user or a script writes it, read by the RFC 3986 grammar with
// two allowances of the wider URL syntax: characters beyond ASCII (an
// internationalised host name, a path in any script) and a zone in an IPv6
// literal ("[fe80::1%25eth0]").
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "common/url/url.h"

namespace rix::common::urlguard::internal {

struct RemoteUrl {
  url::Url url;      // characters beyond ASCII percent-escaped, the zone taken out
  std::string host;  // the host as a resolver sees it: decoded, zone kept ("fe80::1%eth0")
};

// Fails as the grammar fails on the text as written.
[[nodiscard]] Result<RemoteUrl> parseRemoteUrl(std::string_view text);

}  // namespace rix::common::urlguard::internal
