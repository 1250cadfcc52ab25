#include "common/http/proxy.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "common/http/normalize.h"
#include "common/text/text.h"
#include "common/url/url.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace {

using text::trimSpace;

// Parses a proxy address; the message names where it came from, never the
// value, which may carry credentials.
Result<Url> parseProxy(std::string_view address, std::string_view source) {
  auto parsed = parseUrl(address);
  if (!parsed) {
    const auto* why = errors::as<UrlParseError>(parsed.error());
    return failf("invalid proxy address in {}: {}", source, why ? why->reason : "malformed URL");
  }
  return parsed;
}

// --- NO_PROXY ---------------------------------------------------------------

struct IpAddress {
  std::size_t length = 0;  // 4 or 16
  std::array<unsigned char, 16> bytes{};
  std::size_t size() const { return length; }
};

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
  if (ip.length == 4) return ip.bytes[0] == 127;
  static constexpr unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip.bytes.data(), one, 16) == 0;
}

bool sameIp(const IpAddress& a, const IpAddress& b) {
  return a.length == b.length && std::memcmp(a.bytes.data(), b.bytes.data(), a.size()) == 0;
}

bool inPrefix(const IpAddress& ip, const IpAddress& net, int bits) {
  if (ip.length != net.length) return false;
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((ip.bytes[byte] >> bit) & 1) != ((net.bytes[byte] >> bit) & 1)) return false;
  }
  return true;
}

// "host:port" or "[v6]:port" -> (host, port); nullopt when there is no port.
std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view s) {
  if (s.starts_with("[")) {
    auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return std::nullopt;
    return std::pair{std::string(s.substr(1, close - 1)), std::string(s.substr(close + 2))};
  }
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos || s.find(':') != colon) return std::nullopt;
  return std::pair{std::string(s.substr(0, colon)), std::string(s.substr(colon + 1))};
}

class NoProxy {
 public:
  explicit NoProxy(std::string_view list) {
    for (const std::string& raw : text::split(list, ",")) {
      std::string entry = text::toLower(trimSpace(raw));
      if (entry.empty()) continue;
      if (entry == "*") {
        all_ = true;
        return;
      }
      if (auto slash = entry.find('/'); slash != std::string::npos) {
        auto net = parseIp(entry.substr(0, slash));
        std::string bitsText = entry.substr(slash + 1);
        char* end = nullptr;
        long bits = std::strtol(bitsText.c_str(), &end, 10);
        if (net && !bitsText.empty() && *end == '\0' && bits >= 0 &&
            bits <= static_cast<long>(net->size() * 8)) {
          cidrs_.push_back({*net, static_cast<int>(bits)});
        }
        continue;
      }
      std::string host = entry, port;
      if (auto hp = splitHostPort(entry)) {
        if (hp->first.empty()) continue;
        std::tie(host, port) = *hp;
      } else if (entry.starts_with("[") && entry.ends_with("]")) {
        host = entry.substr(1, entry.size() - 2);
      }
      if (auto ip = parseIp(host)) {
        ips_.push_back({*ip, port});
        continue;
      }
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
    if (auto ip = parseIp(host)) {
      for (const auto& c : cidrs_) {
        if (inPrefix(*ip, c.net, c.bits)) return true;
      }
      for (const auto& m : ips_) {
        if (sameIp(*ip, m.ip) && (m.port.empty() || m.port == port)) return true;
      }
    }
    for (const auto& d : domains_) {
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
  if (s.find('=') == std::string_view::npos) return std::string(s);

  std::map<std::string, std::string> byScheme;
  for (const std::string& raw : text::split(s, ";")) {
    std::string_view entry = trimSpace(raw);
    auto eq = entry.find('=');
    if (entry.empty() || eq == std::string_view::npos) continue;
    std::string name = text::toLower(trimSpace(entry.substr(0, eq)));
    std::string_view address = trimSpace(entry.substr(eq + 1));
    if (address.empty()) continue;
    byScheme[name] = std::string(address);
  }
  for (std::string_view want : {scheme, std::string_view("http"), std::string_view("https")}) {
    if (auto it = byScheme.find(std::string(want)); it != byScheme.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> windowsProxyFor(const InternetSettings& values, std::string_view url) {
  std::string scheme = "http";
  if (auto parsed = parseUrl(url); parsed && !parsed->scheme.empty()) scheme = text::toLower(parsed->scheme);
  if (!values.proxyEnable || *values.proxyEnable == 0 || !values.proxyServer) return std::nullopt;
  auto server = selectProxyServer(*values.proxyServer, scheme);
  if (!server) return std::nullopt;
  return normalizeProxyAddress(*server);
}

std::optional<std::string> Proxy(std::string_view url) { return windowsProxyFor(readInternetSettings(), url); }

Result<std::optional<Url>> environmentProxyFor(const Url& request, const EnvironmentLookup& env) {
  std::optional<std::string> value;
  const char* source = nullptr;
  if (request.scheme == "https") {
    value = firstSet(env, "HTTPS_PROXY", "https_proxy");
    source = "HTTPS_PROXY";
  } else if (request.scheme == "http") {
    // A CGI script's HTTP_PROXY may come from a request's "Proxy:" header.
    auto method = env("REQUEST_METHOD");
    if (!method || method->empty()) value = firstSet(env, "HTTP_PROXY", "http_proxy");
    source = "HTTP_PROXY";
  }
  if (!value) return std::optional<Url>();

  std::string host = text::toLower(request.host);
  std::string port = request.port.empty() ? (request.scheme == "https" ? "443" : "80") : request.port;
  if (host == "localhost") return std::optional<Url>();
  if (auto ip = parseIp(host); ip && isLoopback(*ip)) return std::optional<Url>();
  std::string noProxy = firstSet(env, "NO_PROXY", "no_proxy").value_or("");
  if (NoProxy(noProxy).bypass(host, port)) return std::optional<Url>();

  // A value without a scheme or host is read as an http proxy address.
  auto proxy = parseUrl(*value);
  if (!proxy || proxy->scheme.empty() || proxy->host.empty()) {
    if (auto withScheme = parseUrl("http://" + *value)) return std::optional<Url>(*withScheme);
  }
  if (!proxy) {
    const auto* why = errors::as<UrlParseError>(proxy.error());
    return failf("invalid proxy address in {}: {}", source, why ? why->reason : "malformed URL");
  }
  return std::optional<Url>(*proxy);
}

Result<std::optional<Url>> proxyURLForRequest(const Url& request) {
  HttpSettings settings = readHttpSettings();
  if (std::string setting = normalizeProxyAddress(settings.proxy); !setting.empty()) {
    ASSIGN_OR_RETURN(Url proxy, parseProxy(setting, "the proxy setting"));
    return std::optional<Url>(proxy);
  }
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  ASSIGN_OR_RETURN(std::optional<Url> fromEnv, environmentProxyFor(request, env));
  if (fromEnv) return fromEnv;
  if (auto windows = windowsProxyFor(readInternetSettings(), request.toString())) {
    ASSIGN_OR_RETURN(Url proxy, parseProxy(*windows, "the Windows proxy setting"));
    return std::optional<Url>(proxy);
  }
  return std::optional<Url>();
}

}  // namespace rix::common::http
