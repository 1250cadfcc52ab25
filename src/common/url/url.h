// URL references read by the RFC 3986 grammar, relative references
// included: a text without a scheme parses, with an empty scheme. The one
// URL record of the tool: parsed here, written back by toString().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::url {

struct Url {
  std::string scheme;    // lower case; empty for a relative reference
  bool hasAuthority = false;
  std::string userInfo;  // as written
  // Percent-escapes decoded, as a resolver will see it; IPv6 and future
  // literals without their brackets. Empty without an authority.
  std::string host;
  bool ipLiteral = false;  // the host was written in square brackets
  std::string port;        // digits as written; empty when absent
  std::string path;        // as written
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // host, or "[host]" for a literal in brackets, then ":port" when there is
  // one; bytes the host grammar does not allow as they stand are escaped.
  std::string hostPort() const;
  std::string toString() const;
  // toString with the password of the user information replaced by
  // "xxxxx", for messages.
  std::string redacted() const;
};

// Fails with the position of the first character the grammar refuses; the
// message never repeats the text, which may hold a password.
[[nodiscard]] Result<Url> Parse(std::string_view text);

// An IPv4 address in dotted-decimal form (four decimal octets, no leading
// zeros), as the grammar's IPv4address.
std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text);
// An IPv6 address in any RFC 4291 text form, embedded IPv4 included; a
// zone suffix ("%eth0") is not part of an address.
std::optional<std::array<std::uint8_t, 16>> ParseIPv6(std::string_view text);

}  // namespace rix::common::url
