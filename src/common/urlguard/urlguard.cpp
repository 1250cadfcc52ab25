#include "common/urlguard/urlguard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "common/errors/format.h"
#include "common/text/text.h"
#include "common/url/url.h"
#include "common/urlguard/lookup_name.h"
#include "common/urlguard/remote_url.h"

namespace rix::common::urlguard {
namespace {

using errors::quote;
using IPv4 = std::array<std::uint8_t, 4>;
using IPv6 = std::array<std::uint8_t, 16>;

bool blockedIPv4(const IPv4& a) {
  return a[0] == 127                                       // loopback
         || (a[0] == 169 && a[1] == 254)                   // link-local unicast
         || (a[0] == 224 && a[1] == 0 && a[2] == 0)        // link-local multicast
         || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168)  // private
         || (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0);  // unspecified
}

bool blockedIPv6(const IPv6& a) {
  bool zeroPrefix = std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; });
  return (zeroPrefix && (a[15] == 1 || a[15] == 0))  // loopback, unspecified
         || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)  // link-local unicast
         || (a[0] == 0xFF && (a[1] & 0x0F) == 0x02)  // link-local multicast
         || (a[0] & 0xFE) == 0xFC;                   // unique local
}

std::optional<IPv4> mappedIPv4(const IPv6& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return std::nullopt;
  }
  if (a[10] != 0xFF || a[11] != 0xFF) return std::nullopt;
  return IPv4{a[12], a[13], a[14], a[15]};
}

// The other numeric IPv4 forms that host-name resolvers accept and connect
// to ("127.1", "2130706433", "0x7f.0.0.1", "0177.0.0.1", a trailing dot):
// one to four parts, each decimal, octal with a leading 0 or hex with 0x,
// the last part filling the remaining bytes.
std::optional<IPv4> numericIPv4(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::vector<std::string> parts = text::split(host, ".");
  if (parts.empty() || parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> values;
  for (std::string_view part : parts) {
    int base = 10;
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
      base = 16;
      part.remove_prefix(2);
    } else if (part.size() > 1 && part[0] == '0') {
      base = 8;
      part.remove_prefix(1);
    }
    std::uint64_t v = 0;
    if (part.empty() || part.size() > 12) return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v, base);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    values.push_back(v);
  }
  std::uint64_t address = 0;
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i] > 0xFF) return std::nullopt;
    address |= values[i] << (8 * (3 - i));
  }
  std::uint64_t last = values.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - values.size())))) return std::nullopt;
  address |= last;
  return IPv4{static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
              static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

// An IPv6 address with a zone ("fe80::1%eth0"): the zone only picks the
// interface, so the address alone decides.
std::optional<IPv6> zonedIPv6(std::string_view host) {
  size_t percent = host.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  return url::ParseIPv6(host.substr(0, percent));
}

bool blockedName(std::string_view host) {
  // The absolute form "localhost." names the same host.
  if (host == "localhost" || host == "localhost.") return true;
  if (auto v4 = url::ParseIPv4(host)) return blockedIPv4(*v4);
  std::optional<IPv6> v6 = url::ParseIPv6(host);
  if (!v6) v6 = zonedIPv6(host);
  if (v6) {
    if (auto v4 = mappedIPv4(*v6)) return blockedIPv4(*v4);
    return blockedIPv6(*v6);
  }
  if (auto v4 = numericIPv4(host)) return blockedIPv4(*v4);
  return false;
}

}  // namespace

bool IsBlockedRemoteHost(std::string_view rawHost) {
  // A name without an ASCII form cannot be looked up, and the guard cannot
  // tell where it would lead: refused.
  Result<std::string> name = internal::lookupName(text::trimSpace(rawHost));
  return !name || blockedName(text::asciiLower(*name));
}

Status ValidateRemoteHTTPURL(std::string_view label, std::string_view rawUrl) {
  std::string_view trimmed = text::trimSpace(rawUrl);
  if (trimmed.empty()) return errors::failf("{} URL is empty", label);
  auto invalid = [&](const Error& cause) {
    return errors::fail(errors::wrapAs(
        fmt::format("{} {} is not a valid URL: {}", label, quote(trimmed), cause.message()), cause));
  };
  Result<internal::RemoteUrl> parsed = internal::parseRemoteUrl(trimmed);
  if (!parsed) return invalid(parsed.error());
  std::string scheme = text::toLower(text::trimSpace(parsed->url.scheme));
  if (scheme != "http" && scheme != "https") {
    return errors::failf("{} {} must use http or https", label, quote(trimmed));
  }
  std::string_view host = text::trimSpace(parsed->host);
  if (host.empty()) return errors::failf("{} {} is not a valid URL (host is required)", label, quote(trimmed));
  Result<std::string> name = internal::lookupName(host);
  if (!name) return invalid(name.error());
  if (blockedName(text::asciiLower(*name))) {
    return errors::failf("{} {} host {} is not allowed", label, quote(trimmed), quote(host));
  }
  return {};
}

}  // namespace rix::common::urlguard
