// Which proxy a request goes through. In order: the `proxy` setting, then
// the proxy environment variables, then the user's Windows proxy setting
// for the request's scheme, else none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "common/http/inputs.h"
#include "common/http/internet_settings.h"
#include "common/url/url.h"

namespace rix::common::http {

// Trims; empty stays empty; text without "://" gets "http://" in front.
std::string normalizeProxyAddress(std::string_view address);

// The ProxyServer entry for `scheme`: either one address for every scheme,
// or "name=address" pairs separated by ";" where the scheme's own entry
// wins, then "http", then "https". nullopt when none applies.
std::optional<std::string> selectProxyServer(std::string_view proxyServer, std::string_view scheme);

// The Windows proxy setting for the URL's scheme ("http" when it has none),
// normalised as a proxy address; nullopt when proxying is off or unset.
std::optional<std::string> windowsProxyFor(const InternetSettings& values, std::string_view requestUrl);
std::optional<std::string> Proxy(std::string_view requestUrl);

// The proxy environment variables: HTTPS_PROXY for https requests,
// HTTP_PROXY for http ones (each name also in lower case, the upper-case
// one first; HTTP_PROXY is not trusted when REQUEST_METHOD says the process
// runs as a CGI script), with NO_PROXY exceptions: "*", host names that
// also match their subdomains ("example.com"), subdomains only
// (".example.com", "*.example.com"), IP addresses and CIDR ranges, each with
// an optional ":port". Loopback hosts are never proxied. Other schemes get
// no proxy. A malformed proxy value is an error.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
[[nodiscard]] Result<std::optional<url::Url>> environmentProxyFor(const url::Url& request,
                                                                  const EnvironmentLookup& env);

// A proxy address the transfer can use as it stands: a scheme it speaks
// (http, https, socks4, socks4a, socks5, socks5h), a host, and a port that
// fits. `source` names where the address came from; the address itself is
// never shown, as it may carry credentials.
[[nodiscard]] Status checkProxyAddress(const url::Url& proxy, std::string_view source);

// The proxy for one request, with the credentials of the `proxy_auth`
// setting when, and only when, it is the `proxy` setting's proxy: others
// carry their own in their user information, if any.
struct ChosenProxy {
  url::Url address;
  std::string auth;      // secret
  std::string authType;
};

// The whole rule for one request, with the process environment and the
// user's Windows proxy values.
[[nodiscard]] Result<std::optional<ChosenProxy>> proxyForRequest(const url::Url& request,
                                                                 const ProxySetting& setting);

}  // namespace rix::common::http
