/*
 * Chooses the proxy for a request. The proxy setting comes first, then HTTPS_PROXY or HTTP_PROXY
 * from the environment, skipped for localhost, loopback and NO_PROXY matches, then the Windows
 * Internet Settings. Each chosen address passes through checkProxyAddress, and its error messages
 * name only the source. NO_PROXY entries become CIDR blocks, IP addresses or domain suffixes, each
 * with an optional port. Only the proxy setting supplies credentials and an authentication type.
 */
#include "common/http/proxy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "common/errors/format.h"
#include "common/http/header.h"
#include "common/text/text.h"
#include "platform/environment.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace {

using text::trimSpace;

// Parses and checks a proxy address; the message names where it came from,
// never the value, which may carry credentials (the parser's reason never
// repeats the text).
Result<url::Url> parseProxy(std::string_view address, std::string_view source) {
  auto parsed = url::Parse(address);
  if (!parsed) return failf("invalid proxy address in {}: {}", source, parsed.error().message());
  TRY(checkProxyAddress(*parsed, source));
  return parsed;
}

// --- NO_PROXY ---------------------------------------------------------------

struct IpAddress {
  std::size_t length = 0;  // 4 or 16
  std::array<unsigned char, 16> bytes{};
  std::size_t size() const { return length; }
};

// IPv4 is tried first; text that parses as neither family gives nullopt, and the caller then
// treats it as a host name.
std::optional<IpAddress> parseIp(const std::string& text) {
  IpAddress ip;
  if (auto v4 = url::ParseIPv4(text)) {
    ip.length = 4;
    std::memcpy(ip.bytes.data(), v4->data(), 4);
    return ip;
  }
  auto v6 = url::ParseIPv6(text);
  if (!v6) return std::nullopt;
  ip.length = 16;
  std::memcpy(ip.bytes.data(), v6->data(), 16);
  // An IPv4-mapped address compares as the IPv4 address.
  static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(ip.bytes.data(), mapped, 12) == 0) {
    std::memmove(ip.bytes.data(), ip.bytes.data() + 12, 4);
    ip.length = 4;
  }
  return ip;
}

bool isLoopback(const IpAddress& ip) {
  // Any 127.x.x.x address is loopback for IPv4; for IPv6 only ::1 is.
  if (ip.length == 4) return ip.bytes[0] == 127;
  static constexpr unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip.bytes.data(), one, 16) == 0;
}

bool sameIp(const IpAddress& a, const IpAddress& b) {
  // The lengths must agree, so an IPv6 address equals an IPv4 one only after the IPv4-mapped form
  // is folded to four bytes.
  return a.length == b.length && std::memcmp(a.bytes.data(), b.bytes.data(), a.size()) == 0;
}

bool inPrefix(const IpAddress& ip, const IpAddress& net, int bits) {
  if (ip.length != net.length) return false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(bits); ++i) {
    std::size_t byte = i / 8, bit = 7 - i % 8;
    if (((ip.bytes[byte] >> bit) & 1) != ((net.bytes[byte] >> bit) & 1)) return false;
  }
  return true;
}

// "host:port" or "[v6]:port" -> (host, port); nullopt when there is no port.
std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view s) {
  if (s.starts_with("[")) {
    auto close = s.find(']');
    // A bracketed host with no ":" right after "]" gives nullopt, so the caller strips the
    // brackets of a bare "[::1]" itself.
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return std::nullopt;
    return std::pair{std::string(s.substr(1, close - 1)), std::string(s.substr(close + 2))};
  }
  auto colon = s.rfind(':');
  // Text with more than one colon, such as an unbracketed IPv6 address, counts as having no port.
  if (colon == std::string_view::npos || s.find(':') != colon) return std::nullopt;
  return std::pair{std::string(s.substr(0, colon)), std::string(s.substr(colon + 1))};
}

class NoProxy {
 public:
  explicit NoProxy(std::string_view list) {
    for (const std::string& raw : text::split(list, ",")) {
      std::string entry = text::toLower(trimSpace(raw));
      if (entry.empty()) continue;
      // "*" sends every request direct and ends parsing, so entries after it are never read.
      if (entry == "*") {
        all_ = true;
        return;
      }
      if (auto slash = entry.find('/'); slash != std::string::npos) {
        auto net = parseIp(entry.substr(0, slash));
        std::string bitsText = entry.substr(slash + 1);
        char* end = nullptr;
        long bits = std::strtol(bitsText.c_str(), &end, 10);
        // A CIDR entry is kept only when its address parses and its bit count is a whole decimal
        // number from 0 up to the address size: 32 for IPv4, including a mapped address, and 128
        // for IPv6. Any other entry with "/" is dropped, never read as a domain.
        if (net && !bitsText.empty() && *end == '\0' && bits >= 0 &&
            bits <= static_cast<long>(net->size() * 8)) {
          cidrs_.push_back({*net, static_cast<int>(bits)});
        }
        continue;
      }
      std::string host = entry, port;
      if (auto hp = splitHostPort(entry)) {
        // An entry such as ":8080", with a port but no host, is skipped.
        if (hp->first.empty()) continue;
        std::tie(host, port) = *hp;
      } else if (entry.starts_with("[") && entry.ends_with("]")) {
        host = entry.substr(1, entry.size() - 2);
      }
      if (auto ip = parseIp(host)) {
        ips_.push_back({*ip, port});
        continue;
      }
      // "*.example.com" and ".example.com" both become the suffix ".example.com", which matches
      // only subdomains. "example.com" becomes ".example.com" with matchHost set, which matches
      // the domain itself as well.
      if (host.starts_with("*.")) host.erase(0, 1);
      bool matchHost = false;
      if (host.front() != '.') {
        matchHost = true;
        host.insert(0, ".");
      }
      domains_.push_back({host, port, matchHost});
    }
  }

  // Whether a request to host:port goes direct.
  bool bypass(const std::string& host, const std::string& port) const {
    if (all_) return true;
    // Only IP hosts are checked against CIDR and IP entries, but domain entries are checked for
    // every host.
    if (auto ip = parseIp(host)) {
      for (const auto& c : cidrs_) {
        if (inPrefix(*ip, c.net, c.bits)) return true;
      }
      for (const auto& m : ips_) {
        if (sameIp(*ip, m.ip) && (m.port.empty() || m.port == port)) return true;
      }
    }
    for (const auto& d : domains_) {
      // With the suffix ".example.com", "a.example.com" hits by suffix and "example.com" hits only
      // through matchHost. "badexample.com" never hits, because of the leading dot.
      bool hit = host.ends_with(d.suffix) || (d.matchHost && host == d.suffix.substr(1));
      if (hit && (d.port.empty() || d.port == port)) return true;
    }
    return false;
  }

 private:
  struct Cidr {
    IpAddress net;
    int bits;
  };
  struct IpEntry {
    IpAddress ip;
    std::string port;
  };
  struct Domain {
    std::string suffix;  // with a leading "."
    std::string port;
    bool matchHost;
  };
  bool all_ = false;
  std::vector<Cidr> cidrs_;
  std::vector<IpEntry> ips_;
  std::vector<Domain> domains_;
};

// The upper-case name wins; a variable set to the empty string counts as unset, so lookup falls
// through to the lower-case name.
std::optional<std::string> firstSet(const EnvironmentLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (auto v = env(name); v && !v->empty()) return v;
  }
  return std::nullopt;
}

}  // namespace

std::string normalizeProxyAddress(std::string_view address) {
  std::string_view s = trimSpace(address);
  if (s.empty()) return {};
  if (s.find("://") == std::string_view::npos) return "http://" + std::string(s);
  return std::string(s);
}

std::optional<std::string> selectProxyServer(std::string_view proxyServer, std::string_view scheme) {
  std::string_view s = trimSpace(proxyServer);
  if (s.empty()) return std::nullopt;
  // A value with no "=" names one proxy for every scheme.
  if (s.find('=') == std::string_view::npos) return std::string(s);

  std::map<std::string, std::string> byScheme;
  for (const std::string& raw : text::split(s, ";")) {
    std::string_view entry = trimSpace(raw);
    auto eq = entry.find('=');
    if (entry.empty() || eq == std::string_view::npos) continue;
    std::string name = text::toLower(trimSpace(entry.substr(0, eq)));
    std::string_view address = trimSpace(entry.substr(eq + 1));
    if (address.empty()) continue;
    // Scheme names are lower-cased, and a later entry for the same scheme replaces an earlier one.
    byScheme[name] = std::string(address);
  }
  // With "http=p1:80;https=p2:443", the scheme "https" gives "p2:443" and "ftp" falls back to
  // "p1:80". A list with none of the three schemes gives no proxy.
  for (std::string_view want : {scheme, std::string_view("http"), std::string_view("https")}) {
    if (auto it = byScheme.find(std::string(want)); it != byScheme.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> windowsProxyFor(const InternetSettings& values, std::string_view requestUrl) {
  std::string scheme = "http";
  // A URL that does not parse, or that has no scheme, is treated as http.
  if (auto parsed = url::Parse(requestUrl); parsed && !parsed->scheme.empty()) scheme = parsed->scheme;
  // ProxyEnable must be present and nonzero, and ProxyServer must be present.
  if (!values.proxyEnable || *values.proxyEnable == 0 || !values.proxyServer) return std::nullopt;
  auto server = selectProxyServer(*values.proxyServer, scheme);
  if (!server) return std::nullopt;
  return normalizeProxyAddress(*server);
}

std::optional<std::string> Proxy(std::string_view requestUrl) {
  return windowsProxyFor(readInternetSettings(), requestUrl);
}

Result<std::optional<url::Url>> environmentProxyFor(const url::Url& request, const EnvironmentLookup& env) {
  std::optional<std::string> value;
  const char* source = nullptr;
  if (request.scheme == "https") {
    value = firstSet(env, "HTTPS_PROXY", "https_proxy");
    source = "HTTPS_PROXY";
  } else if (request.scheme == "http") {
    // A CGI script's HTTP_PROXY may come from a request's "Proxy:" header.
    auto method = env("REQUEST_METHOD");
    // HTTP_PROXY and http_proxy are ignored whenever REQUEST_METHOD is set and non-empty.
    if (!method || method->empty()) value = firstSet(env, "HTTP_PROXY", "http_proxy");
    source = "HTTP_PROXY";
  }
  // Requests with schemes other than http and https never take an environment proxy.
  if (!value) return std::optional<url::Url>();

  std::string host = text::toLower(request.host);
  // A request without a port is matched against NO_PROXY ports as "443" for https and "80" for
  // http.
  std::string port = request.port.empty() ? (request.scheme == "https" ? "443" : "80") : request.port;
  // localhost and loopback addresses always go direct, whatever NO_PROXY says.
  if (host == "localhost") return std::optional<url::Url>();
  if (auto ip = parseIp(host); ip && isLoopback(*ip)) return std::optional<url::Url>();
  std::string noProxy = firstSet(env, "NO_PROXY", "no_proxy").value_or("");
  if (NoProxy(noProxy).bypass(host, port)) return std::optional<url::Url>();

  // A value without a scheme or host is read as an http proxy address.
  auto proxy = url::Parse(*value);
  if (!proxy || proxy->scheme.empty() || proxy->host.empty()) {
    if (auto withScheme = url::Parse("http://" + *value)) proxy = std::move(withScheme);
  }
  if (!proxy) return failf("invalid proxy address in {}: {}", source, proxy.error().message());
  TRY(checkProxyAddress(*proxy, source));
  return std::optional<url::Url>(std::move(*proxy));
}

Status checkProxyAddress(const url::Url& proxy, std::string_view source) {
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), proxy.scheme) == std::end(kSchemes)) {
    return failf("invalid proxy address in {}: unsupported proxy scheme {}", source, errors::quote(proxy.scheme));
  }
  if (text::trimSpace(proxy.host).empty()) return failf("invalid proxy address in {}: missing host", source);
  // An empty port passes; otherwise the port must be all decimal digits with a value up to 65535,
  // so "8080x" and "-1" fail.
  if (!proxy.port.empty()) {
    unsigned long port = 0;
    auto [end, ec] = std::from_chars(proxy.port.data(), proxy.port.data() + proxy.port.size(), port);
    if (ec != std::errc() || end != proxy.port.data() + proxy.port.size() || port > 65535) {
      return failf("invalid proxy address in {}: port {} is out of range", source, proxy.port);
    }
  }
  return {};
}

Result<std::optional<ChosenProxy>> proxyForRequest(const url::Url& request, const ProxySetting& setting) {
  // A non-empty proxy setting wins over the environment and Windows, and it is the only source
  // whose credentials and authentication type are carried on.
  if (std::string address = normalizeProxyAddress(setting.address); !address.empty()) {
    ASSIGN_OR_RETURN(url::Url proxy, parseProxy(address, "the proxy setting"));
    // Sent as a header field (or in one): a line break would start another.
    if (!validHeaderValue(setting.auth)) return fail("invalid proxy_auth value", errors::Kind::InvalidArgument);
    return std::optional<ChosenProxy>(ChosenProxy{std::move(proxy), setting.auth, setting.authType});
  }
  auto env = [](const char* name) { return platform::Getenv(name); };
  ASSIGN_OR_RETURN(std::optional<url::Url> fromEnv, environmentProxyFor(request, env));
  if (fromEnv) return std::optional<ChosenProxy>(ChosenProxy{std::move(*fromEnv), {}, {}});
  // The Windows proxy is chosen by the scheme of the rebuilt request URL.
  if (auto windows = windowsProxyFor(readInternetSettings(), request.toString())) {
    ASSIGN_OR_RETURN(url::Url proxy, parseProxy(*windows, "the Windows proxy setting"));
    return std::optional<ChosenProxy>(ChosenProxy{std::move(proxy), {}, {}});
  }
  // An empty optional means the request goes direct.
  return std::optional<ChosenProxy>();
}

}  // namespace rix::common::http
