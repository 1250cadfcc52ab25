/*
 * Tests the checks that decide whether a configured download URL names a remote http or https
 * host. ValidateRemoteHTTPURL trims its input, then checks scheme, parse result, host presence and
 * finally IsBlockedRemoteHost. Each failure gives one message that quotes the key and the trimmed
 * URL. IsBlockedRemoteHost is also tested directly over names, IPv4 and IPv6 ranges, zones and
 * numeric shorthands. Non-ASCII hosts are judged in their converted lookup form, so the result for
 * a leading hyphen differs by platform.
 */
#include "common/urlguard/urlguard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::common::urlguard {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

TEST(UrlGuard, Messages) {
  // Surrounding space is removed before quoting, so the offset 10 for the spaced host counts from
  // the trimmed text. A missing or non-http scheme fails on scheme alone, the blocked host is
  // quoted decoded but in its written case, and user info or a port does not change the verdict.
  struct Case {
    const char* url;
    const char* message;  // empty: allowed
  } cases[] = {
      {"", "node_mirror URL is empty"},
      {" \t\n", "node_mirror URL is empty"},
      {"ftp://example.com/x", "node_mirror \"ftp://example.com/x\" must use http or https"},
      {"example.com/dist", "node_mirror \"example.com/dist\" must use http or https"},
      {"http:/dist", "node_mirror \"http:/dist\" is not a valid URL (host is required)"},
      {"https:///dist", "node_mirror \"https:///dist\" is not a valid URL (host is required)"},
      {"  http://exa mple.com ", "node_mirror \"http://exa mple.com\" is not a valid URL: invalid character at offset 10"},
      {"http://LOCALHOST:8080/x", "node_mirror \"http://LOCALHOST:8080/x\" host \"LOCALHOST\" is not allowed"},
      {"http://[::1]/", "node_mirror \"http://[::1]/\" host \"::1\" is not allowed"},
      {"https://127.1.2.3/", "node_mirror \"https://127.1.2.3/\" host \"127.1.2.3\" is not allowed"},
      {"http://[::ffff:10.0.0.1]/", "node_mirror \"http://[::ffff:10.0.0.1]/\" host \"::ffff:10.0.0.1\" is not allowed"},
      {"http://%6c%6fcalhost/", "node_mirror \"http://%6c%6fcalhost/\" host \"localhost\" is not allowed"},
      {"HTTPS://nodejs.example/dist", ""},
      {"http://user@100.64.0.1:80/", ""},
      // names beyond ASCII are judged by the form they are looked up under
      {"https://b\u00fccher.example/dist", ""},
      {"https://xn--bcher-kva.example/dist", ""},
      {"https://nodejs.example/b\u00fccher?q=\u00e9#\u00e9", ""},
      {"ftp://b\u00fccher.example/", "node_mirror \"ftp://b\u00fccher.example/\" must use http or https"},
      {"http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54/",
       "node_mirror \"http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54/\" host "
       "\"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54\" is not allowed"},
      {"http://%EF%BD%8C%EF%BD%8F%EF%BD%83%EF%BD%81%EF%BD%8C%EF%BD%88%EF%BD%8F%EF%BD%93%EF%BD%94:80/",
       "node_mirror \"http://%EF%BD%8C%EF%BD%8F%EF%BD%83%EF%BD%81%EF%BD%8C%EF%BD%88%EF%BD%8F%EF%BD%93%EF%BD%94:80/\" "
       "host \"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54\" is not allowed"},
      {"http://127\u30020\u30020\u30021/", "node_mirror \"http://127\u30020\u30020\u30021/\" host \"127\u30020\u30020\u30021\" is not allowed"},
#ifdef _WIN32
      // The system's conversion, which its HTTP client uses too, takes a
      // leading hyphen.
      {"https://-b\u00fccher.example/", ""},
#else
      {"https://-b\u00fccher.example/",
       "node_mirror \"https://-b\u00fccher.example/\" is not a valid URL: host \"-b\u00fccher.example\" is not a valid "
       "international name: string start/ends with forbidden hyphen"},
#endif
      {"http://b\u00fccher.example/a b", "node_mirror \"http://b\u00fccher.example/a b\" is not a valid URL: invalid character at offset 8"},
      // a zone picks an interface; the address decides
      {"http://[fe80::1%25eth0]/", "node_mirror \"http://[fe80::1%25eth0]/\" host \"fe80::1%eth0\" is not allowed"},
      {"http://[::1%25lo]:8080/", "node_mirror \"http://[::1%25lo]:8080/\" host \"::1%lo\" is not allowed"},
      {"http://[2001:db8::1%25eth0]:8080/", ""},
      {"http://[fe80::1%25]/", "node_mirror \"http://[fe80::1%25]/\" is not a valid URL: invalid character at offset 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.message[0] == '\0') {
      EXPECT_THAT(ValidateRemoteHTTPURL("node_mirror", c.url), Succeeded());
    } else {
      EXPECT_THAT(ValidateRemoteHTTPURL("node_mirror", c.url), FailedWithMessage(c.message));
    }
  }
}

TEST(UrlGuard, ParseErrorStaysInspectable) {
  // The parser's own error is kept as the cause beneath the guard's message, and the outer error
  // has kind InvalidArgument.
  Status s = ValidateRemoteHTTPURL("url", "http://[::1");
  ASSERT_FALSE(s.has_value());
  ASSERT_NE(s.error().cause(), nullptr);
  EXPECT_EQ(s.error().cause()->message(), "unexpected end of URL");
  EXPECT_TRUE(common::errors::isKind(s.error(), common::errors::Kind::InvalidArgument));
}

TEST(UrlGuard, AddressTable) {
  // Only the exact name localhost is blocked, after trimming, case folding and dropping one
  // trailing dot; subdomains and the empty string are not. The IPv4 edges bound each blocked
  // range: of multicast only the local control block is blocked, of its block only the all-zero
  // address is blocked, and the shared carrier range and broadcast stay allowed. Bracketed text is
  // not read as an address.
  struct Case {
    const char* host;
    // In IPv6, loopback, unspecified, fe80::/10, fc00::/7 and link-scope multicast such as ff02
    // and ff12 are blocked but site-scope ff05 is not; a mapped IPv4 address is judged as IPv4
    // whether written dotted or in hex, a zone is ignored for an address, and a name carrying a
    // zone is not blocked.
    bool blocked;
  } cases[] = {
      // names
      {"localhost", true}, {" LocalHost ", true}, {"localhost.", true},
      {"foo.localhost", false}, {"example.com", false}, {"", false},
      // IPv4 table and its edges
      {"127.0.0.1", true}, {"127.255.255.255", true}, {"169.254.1.1", true},
      {"224.0.0.251", true}, {"224.0.1.1", false}, {"10.1.2.3", true},
      {"172.15.0.1", false}, {"172.16.0.1", true}, {"172.31.255.255", true}, {"172.32.0.1", false},
      {"192.168.1.1", true}, {"192.169.0.1", false}, {"0.0.0.0", true}, {"0.0.0.1", false},
      {"100.64.0.1", false}, {"255.255.255.255", false}, {"239.1.1.1", false}, {"8.8.8.8", false},
      // IPv6 table
      {"::1", true}, {"::", true}, {"fe80::1", true}, {"febf::1", true}, {"fec0::1", false},
      {"ff02::1", true}, {"ff12::1", true}, {"ff05::1", false}, {"fc00::1", true}, {"fdff::1", true},
      {"2001:db8::1", false}, {"::ffff:127.0.0.1", true}, {"::ffff:8.8.8.8", false},
      {"::ffff:7f00:1", true}, {"[::1]", false},
      // zones
      {"fe80::1%eth0", true}, {"::1%lo", true}, {"2001:db8::1%eth0", false}, {"example.com%eth0", false},
      // names beyond ASCII, by the form they are looked up under
      {"b\u00fccher.example", false}, {"B\u00dcCHER.example", false}, {"xn--bcher-kva.example", false},
      {"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54", true}, {"\u24dbocalhost", true},
      {"\uff11\uff12\uff17\uff0e\uff10\uff0e\uff10\uff0e\uff11", true}, {"localhost\u3002", true},
#ifdef _WIN32
      {"-b\u00fccher.example", false},  // the system's conversion gives it a form
#else
      {"-b\u00fccher.example", true},  // no form to look up
#endif
      // numeric IPv4 forms a resolver turns into these addresses
      {"127.1", true}, {"2130706433", true}, {"0x7f000001", true}, {"0177.0.0.1", true},
      {"0x7f.0.0.1", true}, {"10.0.1", true}, {"127.0.0.1.", true}, {"3232235777", true},
      {"134744072", false}, {"010.0.0.1", false}, {"1.2.3.4.5", false}, {"4294967296", false},
      {"0x", false}, {"08.1.1.1", false}, {"1..1", false},
  };
  // Numeric shorthands are read as a resolver reads them: a leading zero means octal, so 010 is 8
  // and that address is public, while 08 is not valid octal and is not taken as an address;
  // 4294967296 is 2^32, past 32 bits, so it is not blocked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsBlockedRemoteHost(c.host), c.blocked);
  }
}

}  // namespace
}  // namespace rix::common::urlguard
