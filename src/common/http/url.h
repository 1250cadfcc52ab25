// URLs as this package reads them: RFC 3986 references split into their
// parts by the shared URL parser (common/url), kept as written but for the
// host, which is decoded and escaped again when written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::http {

struct Url {
  std::string scheme;  // lower case; empty for a relative reference
  bool hasAuthority = false;
  std::string userinfo;  // as written, without "@"
  std::string host;      // percent-escapes decoded; a literal without brackets
  bool ipLiteral = false;  // written in square brackets
  std::string port;      // digits as written, or empty
  std::string path;      // as written: "" , "/", "/a/b", ...
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // host, or "[host]" for an IPv6 literal, then ":port" when there is one.
  std::string hostPort() const;
  std::string toString() const;
  // toString with the password of the user information replaced by
  // "xxxxx", for messages.
  std::string redacted() const;
};

// Why a text is not a URL, without the text itself (which may hold a
// password); attached to parseUrl's errors.
struct UrlParseError {
  std::string reason;
};

// Fails with "parse \"<text>\": <reason>".
[[nodiscard]] Result<Url> parseUrl(std::string_view text);

}  // namespace rix::common::http
