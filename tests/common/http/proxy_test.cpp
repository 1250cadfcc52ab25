/*
 * Covers how a download picks its proxy: the Windows ProxyServer value per scheme, the enable
 * switch and its registry types, the proxy environment variables with NO_PROXY and loopback
 * exclusions, and the check of a proxy address before use. Most helpers are tested as pure
 * functions on given values. EnvironmentProxy feeds variables from a map instead of the process
 * environment, and the last test writes real values into a sandboxed registry and reads them back
 * through Proxy.
 */
#include "common/http/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "common/registry/registry.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"

namespace rix::common::http {
namespace {

using rix::testing::FailedWithMessage;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ProxyAddress, GetsHttpSchemeWhenItHasNone) {
  // Whitespace is trimmed before the scheme is added; an all-blank value gives an empty string,
  // not a bare scheme.
  EXPECT_EQ(normalizeProxyAddress("  proxy:8080 "), "http://proxy:8080");
  EXPECT_EQ(normalizeProxyAddress("https://proxy:8443"), "https://proxy:8443");
  EXPECT_EQ(normalizeProxyAddress(" \t"), "");
}

// A value without = is one server for every scheme. In the per-scheme form the URL's own scheme
// entry wins, and other schemes fall back to http, then https. Socks entries are not chosen, names
// compare case-insensitively, and of two matching entries the later one wins.
TEST(SelectProxyServer, WindowsValueForms) {
  struct Case {
    const char* value;
    const char* scheme;
    std::optional<std::string> want;
  } cases[] = {
      {"proxy:3128", "https", "proxy:3128"},
      {"  proxy:3128  ", "ftp", "proxy:3128"},
      {"", "http", std::nullopt},
      {"http=hp:80;https=sp:443", "https", "sp:443"},
      {"http=hp:80;https=sp:443", "http", "hp:80"},
      {"http=hp:80;https=sp:443", "ftp", "hp:80"},
      {"https=sp:443", "ftp", "sp:443"},
      {"socks=s:1080", "http", std::nullopt},
      {" HTTPS = sp:1 ; https=sp:2 ;; junk ; http= ", "https", "sp:2"},
      {"ftp=fp:21;http=hp:80", "ftp", "fp:21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.scheme);
    EXPECT_EQ(selectProxyServer(c.value, c.scheme), c.want);
  }
}

TEST(WindowsProxy, NeedsProxyEnableAndServer) {
  InternetSettings values{1, "http=127.0.0.1:3128;https=127.0.0.1:3129"};
  EXPECT_EQ(windowsProxyFor(values, "https://example.com/x"), "http://127.0.0.1:3129");
  EXPECT_EQ(windowsProxyFor(values, "ftp://example.com/x"), "http://127.0.0.1:3128");
  // An unparseable URL falls back to the http entry, as an unknown scheme does.
  EXPECT_EQ(windowsProxyFor(values, "not a url"), "http://127.0.0.1:3128");
  EXPECT_EQ(windowsProxyFor(values, "HTTPS://example.com/"), "http://127.0.0.1:3129");
  // Any nonzero ProxyEnable turns the proxy on, even a 64-bit value whose low 32 bits are zero. A
  // zero or missing switch, or a missing server, gives no proxy.
  EXPECT_EQ(windowsProxyFor({0, "proxy:1"}, "http://h/"), std::nullopt);
  EXPECT_EQ(windowsProxyFor({std::nullopt, "proxy:1"}, "http://h/"), std::nullopt);
  EXPECT_EQ(windowsProxyFor({1, std::nullopt}, "http://h/"), std::nullopt);
  EXPECT_EQ(windowsProxyFor({0x100000000ULL, "proxy:1"}, "http://h/"), "http://proxy:1");
}

class EnvironmentProxy : public ::testing::Test {
 protected:
  // Parses the URL and asks environmentProxyFor with a lookup over env. Returns the chosen proxy
  // as text, or nullopt when going direct; a failed lookup also fails the test.
  std::optional<std::string> proxyFor(const std::string& url) {
    auto request = url::Parse(url);
    EXPECT_TRUE(request.has_value());
    auto got = environmentProxyFor(*request, [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_TRUE(got.has_value()) << got.error().message();
    if (!got || !*got) return std::nullopt;
    return (*got)->toString();
  }
  std::map<std::string, std::string> env;
};

TEST_F(EnvironmentProxy, SchemeDecidesTheVariable) {
  env = {{"HTTP_PROXY", "hp:1"}, {"https_proxy", "https://sp:2"}};
  EXPECT_EQ(proxyFor("http://example.com/"), "http://hp:1");
  EXPECT_EQ(proxyFor("https://example.com/"), "https://sp:2");
  EXPECT_EQ(proxyFor("ftp://example.com/"), std::nullopt);
  // The upper-case variable wins over the lower-case one, but an empty upper-case value counts as
  // unset.
  env = {{"HTTPS_PROXY", "upper:1"}, {"https_proxy", "lower:2"}};
  EXPECT_EQ(proxyFor("https://example.com/"), "http://upper:1");
  env = {{"HTTPS_PROXY", ""}, {"https_proxy", "lower:2"}};
  EXPECT_EQ(proxyFor("https://example.com/"), "http://lower:2");
}

TEST_F(EnvironmentProxy, CgiProcessesDoNotTrustHttpProxy) {
  // REQUEST_METHOD marks a CGI process, and then HTTP_PROXY is ignored for http URLs.
  env = {{"HTTP_PROXY", "attacker:1"}, {"REQUEST_METHOD", "GET"}};
  EXPECT_EQ(proxyFor("http://example.com/"), std::nullopt);
}

TEST_F(EnvironmentProxy, NoProxyAndLoopbackGoDirect) {
  env = {{"HTTP_PROXY", "p:1"}, {"HTTPS_PROXY", "p:1"},
         {"NO_PROXY", " example.com, .sub.org ,*.star.net, 10.0.0.0/8, 192.168.1.5, [2001:db8::1]:8443, port.io:8080"}};
  // A bare name matches itself and its subdomains, while a leading dot or *. matches subdomains
  // only. A CIDR range matches the addresses inside it, and a host:port entry matches only that
  // port. Names compare case-insensitively, and localhost and loopback addresses go direct without
  // any entry.
  struct Case {
    const char* url;
    bool direct;
  } cases[] = {
      {"http://example.com/", true},      {"http://www.example.com/", true},
      {"http://notexample.com/", false},  {"http://sub.org/", false},
      {"http://a.sub.org/", true},        {"http://a.star.net/", true},
      {"http://star.net/", false},        {"http://10.1.2.3/", true},
      {"http://11.1.2.3/", false},        {"http://192.168.1.5:99/", true},
      {"https://[2001:db8::1]:8443/", true}, {"https://[2001:db8::1]/", false},
      {"http://port.io:8080/", true},     {"http://port.io/", false},
      {"http://localhost:8080/", true},   {"http://127.9.9.9/", true},
      {"http://[::1]/", true},            {"http://EXAMPLE.com/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(proxyFor(c.url).has_value(), !c.direct);
  }
  // A lone * in the lower-case no_proxy sends every host direct.
  env["no_proxy"] = "*";
  env.erase("NO_PROXY");
  EXPECT_EQ(proxyFor("http://anything.example/"), std::nullopt);
}

TEST(EnvironmentProxyErrors, MalformedValueFailsWithoutShowingIt) {
  auto request = url::Parse("https://example.com/");
  // The value has credentials and an unclosed IPv6 bracket; the error names the variable but must
  // not echo the password.
  auto got = environmentProxyFor(*request, [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HTTPS_PROXY") return "http://user:secret@[::1";
    return std::nullopt;
  });
  EXPECT_THAT(got, FailedWithMessage(HasSubstr("invalid proxy address in HTTPS_PROXY")));
  EXPECT_THAT(got, FailedWithMessage(Not(HasSubstr("secret"))));
}

TEST(ProxyAddressCheck, OnlyWhatTheTransferCanUseAsItStands) {
  // Each refusal follows a fixed prefix holding the caller's label. Scheme names compare
  // case-insensitively, and the port must be at most 65535, even when it is too big for 64 bits.
  // An empty host is refused in both the authority form and the http:p form.
  struct Case {
    const char* address;
    const char* refusal;  // nullptr: usable
  } cases[] = {
      {"http://p:3128", nullptr},
      {"HTTPS://u:pw@p", nullptr},
      {"socks5h://p:1080", nullptr},
      {"socks4a://p:65535", nullptr},
      {"ftp://u:pw@p:21", "unsupported proxy scheme \"ftp\""},
      {"http+unix://p", "unsupported proxy scheme \"http+unix\""},
      {"http://u:pw@p:65536", "port 65536 is out of range"},
      {"http://p:99999999999999999999", "port 99999999999999999999 is out of range"},
      {"http://u:pw@:3128", "missing host"},
      {"http:p", "missing host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto proxy = url::Parse(c.address);
    ASSERT_TRUE(proxy.has_value()) << proxy.error().message();
    auto checked = checkProxyAddress(*proxy, "the proxy setting");
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
    } else {
      EXPECT_THAT(checked, FailedWithMessage(std::string("invalid proxy address in the proxy setting: ") + c.refusal));
    }
  }
}

}  // namespace
}  // namespace rix::common::http

namespace rix::common::http {
namespace {

// The values as the registry holds them under the user's Internet Settings.
TEST(WindowsProxy, ReadFromTheUsersInternetSettings) {
  rix::testing::RegistrySandbox sandbox;
  const std::string key = "HKCU/Software/Microsoft/Windows/CurrentVersion/Internet Settings/";
  auto put = [&](const registry::Input& value, const std::string& name) {
    ASSERT_TRUE(registry::Put(value, std::vector<std::string>{key + name}).has_value());
  };

  EXPECT_EQ(Proxy("https://example.com/"), std::nullopt);  // no key at all
  put(std::string("http=127.0.0.1:3128;https=127.0.0.1:3129"), "ProxyServer");
  EXPECT_EQ(Proxy("https://example.com/"), std::nullopt);  // no ProxyEnable
  put(std::string("1"), "ProxyEnable");
  EXPECT_EQ(Proxy("https://example.com/"), std::nullopt);  // text is not a switch
  put(std::uint32_t{1}, "ProxyEnable");
  EXPECT_EQ(Proxy("https://example.com/"), "http://127.0.0.1:3129");
  EXPECT_EQ(Proxy("ftp://example.com/"), "http://127.0.0.1:3128");
  put(std::uint64_t{0x100000000ULL}, "ProxyEnable");  // REG_QWORD
  EXPECT_EQ(Proxy("http://example.com/"), "http://127.0.0.1:3128");
  put(std::uint32_t{0}, "ProxyEnable");
  EXPECT_EQ(Proxy("http://example.com/"), std::nullopt);
}

}  // namespace
}  // namespace rix::common::http
