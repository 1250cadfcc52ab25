/*
 * Tests url::Parse, the Url fields it fills, its toString and redacted writers, and the ParseIPv4
 * and ParseIPv6 literal parsers. Parse lowercases the scheme but keeps the host's case and the
 * path's escapes, and splits authority from path by the generic URI layout. Failures come back as
 * an error whose message is checked word for word. The address parsers return nullopt for anything
 * but a strict literal.
 */
#include "common/url/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::common::url {
namespace {

using rix::testing::FailedWithMessage;
using ::testing::Optional;

TEST(Url, SplitsEveryComponent) {
  auto u = Parse("HTTPS://user:pw@Example.COM:8443/a/b%20c?x=1&y#frag");
  ASSERT_TRUE(u.has_value()) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->hasAuthority);
  EXPECT_EQ(u->userInfo, "user:pw");
  EXPECT_EQ(u->host, "Example.COM");
  EXPECT_FALSE(u->ipLiteral);
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/a/b%20c");
  EXPECT_THAT(u->query, Optional(std::string("x=1&y")));
  EXPECT_THAT(u->fragment, Optional(std::string("frag")));
}

TEST(Url, HostsAndPaths) {
  // Brackets around an IP literal are stripped from host, percent escapes in the host are decoded,
  // an empty port after a colon stays empty, and a leading double slash sets hasAuthority even
  // when the host is empty.
  struct Case {
    const char* text;
    const char* scheme;
    bool authority;
    const char* host;
    const char* port;
    const char* path;
  } cases[] = {
      {"http://[::1]:8080/x", "http", true, "::1", "8080", "/x"},
      {"http://[v7.future]/", "http", true, "v7.future", "", "/"},
      {"http://%6c%6fcalhost/", "http", true, "localhost", "", "/"},  // escapes decoded in the host
      {"http:///only-path", "http", true, "", "", "/only-path"},
      {"http:/path", "http", false, "", "", "/path"},
      {"example.com/path", "", false, "", "", "example.com/path"},  // a relative reference
      {"//host.example", "", true, "host.example", "", ""},
      {"mailto:a@b.example", "mailto", false, "", "", "a@b.example"},
      {"http://h:/", "http", true, "h", "", "/"},
      {"http://h//x", "http", true, "h", "", "//x"},
      {"/abs", "", false, "", "", "/abs"},
      {"http://h", "http", true, "h", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = Parse(c.text);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->hasAuthority, c.authority);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->path, c.path);
  }
}

TEST(Url, WrittenBackAsParsedWithTheHostEscaped) {
  // toString lowercases the scheme and escapes the decoded host again, so %68%20x comes back as
  // h%20x; redacted replaces only a password with xxxxx and leaves a bare user name.
  struct Case {
    const char* text;
    const char* written;
    const char* redacted;
  } cases[] = {
      {"HTTP://user:pw@h:8080/a?q#f", "http://user:pw@h:8080/a?q#f", "http://user:xxxxx@h:8080/a?q#f"},
      {"http://user@h/", "http://user@h/", "http://user@h/"},
      {"http://[::1]:80/x", "http://[::1]:80/x", "http://[::1]:80/x"},
      {"http://%68%20x/", "http://h%20x/", "http://h%20x/"},  // decoded, then escaped again
      {"//h", "//h", "//h"},
      {"/rel?x=%2F", "/rel?x=%2F", "/rel?x=%2F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = Parse(c.text);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->toString(), c.written);
    EXPECT_EQ(u->redacted(), c.redacted);
  }
}

TEST(Url, RefusesWhatTheGrammarRefuses) {
  EXPECT_THAT(Parse("http://exa mple.com/"), FailedWithMessage("invalid character at offset 10"));
  EXPECT_THAT(Parse("http://[::1"), FailedWithMessage("unexpected end of URL"));
  EXPECT_THAT(Parse("http://h/%zz"), FailedWithMessage("invalid character at offset 10"));
  EXPECT_THAT(Parse("http://h:80x/"), FailedWithMessage(::testing::StartsWith("invalid character")));
  // Parse refuses a zone identifier inside an IPv6 literal; the urlguard tests show
  // ValidateRemoteHTTPURL still judging such hosts by their address.
  EXPECT_THAT(Parse("http://[fe80::1%25eth0]/"), FailedWithMessage(::testing::StartsWith("invalid character")));
}

TEST(Url, AddressLiterals) {
  EXPECT_THAT(ParseIPv4("192.168.0.1"), Optional(std::array<std::uint8_t, 4>{192, 168, 0, 1}));
  // ParseIPv4 takes only four decimal parts of 0 to 255, with no leading zeros, hex or surrounding
  // space.
  for (const char* notDotted : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "0x7f.0.0.1", "1.2.3.4 "}) {
    SCOPED_TRACE(notDotted);
    EXPECT_EQ(ParseIPv4(notDotted), std::nullopt);
  }
  auto mapped = ParseIPv6("::ffff:10.0.0.1");
  ASSERT_TRUE(mapped.has_value());
  // For an IPv4-mapped address the last four bytes hold the dotted part, and byte 10 is 0xFF.
  EXPECT_EQ((*mapped)[10], 0xFF);
  EXPECT_EQ((*mapped)[12], 10);
  EXPECT_EQ((*mapped)[15], 1);
  EXPECT_THAT(ParseIPv6("::1"), Optional(std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Zones, brackets, bare dotted IPv4, non-hex digits and a ninth group all give nullopt.
  for (const char* notV6 : {"", "fe80::1%eth0", "[::1]", "1.2.3.4", "::1]/x[", "g::1", "1:2:3:4:5:6:7:8:9"}) {
    SCOPED_TRACE(notV6);
    EXPECT_EQ(ParseIPv6(notV6), std::nullopt);
  }
}

}  // namespace
}  // namespace rix::common::url
