/*
 * Converts the shared URL parser's result into this package's Url and writes a Url back as text.
 * parseUrl lower-cases the scheme and keeps every other part as the parser gave it. serialize
 * reassembles the parts, escaping the decoded host again through hostPort, and can mask the
 * password for messages.
 */
#include "common/http/url.h"

#include <cctype>

#include "common/errors/format.h"
#include "common/text/text.h"
#include "common/url/url.h"

namespace rix::common::http {

using errors::fail;

namespace {

// The shared parser gives the host decoded; written back, every byte the
// host grammar does not allow as it stands is escaped again.
std::string escapeHost(std::string_view host) {
  // Letters, digits, unreserved and sub-delimiter characters are kept; any other byte, each byte
  // of UTF-8 included, becomes "%XX", e.g. "a b" gives "a%20b".
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=";
  std::string out;
  for (unsigned char c : host) {
    if (std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string serialize(const Url& u, bool redact) {
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  if (u.hasAuthority) {
    out += "//";
    if (!u.userinfo.empty()) {
      std::string_view info = u.userinfo;
      auto colon = info.find(':');
      // Only a password is masked: "user:secret" gives "user:xxxxx", while "user" alone is kept as
      // written.
      if (redact && colon != std::string_view::npos) {
        out.append(info.substr(0, colon)).append(":xxxxx");
      } else {
        out.append(info);
      }
      out += "@";
    }
    out += u.hostPort();
    // A path after an authority must start with "/", so a path "a" under host h is written
    // "//h/a".
    if (!u.path.empty() && u.path.front() != '/') out += "/";
  }
  out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

}  // namespace

std::string Url::hostPort() const {
  std::string out = ipLiteral ? "[" + host + "]" : escapeHost(host);
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string Url::toString() const { return serialize(*this, false); }
std::string Url::redacted() const { return serialize(*this, true); }

Result<Url> parseUrl(std::string_view text) {
  auto parsed = url::Parse(text);
  if (!parsed) {
    std::string reason = parsed.error().message();
    return fail(Error::withDetail(fmt::format("parse {}: {}", errors::quote(text), reason), UrlParseError{reason},
                                  errors::Kind::InvalidArgument));
  }
  Url u;
  u.scheme = text::asciiLower(parsed->scheme);
  u.hasAuthority = parsed->hasAuthority;
  u.userinfo = std::move(parsed->userInfo);
  u.host = std::move(parsed->host);
  u.ipLiteral = parsed->ipLiteral;
  u.port = std::move(parsed->port);
  u.path = std::move(parsed->path);
  u.query = std::move(parsed->query);
  u.fragment = std::move(parsed->fragment);
  return u;
}

}  // namespace rix::common::http
