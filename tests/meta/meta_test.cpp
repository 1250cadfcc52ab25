// Which feed URLs are trusted, and feed documents as element trees.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/build_config.h"
#include "meta/feed_xml.h"
#include "meta/trusted_url.h"

namespace rix::sync::meta {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A host is trusted when it equals a listed entry or ends with "." plus one. Hosts compare as
// written, port included, and userinfo before '@' does not count as the host. Any scheme but https
// is refused with a note on stderr. On the code host only the build's repository path passes, and
// dot segments are refused even when percent-encoded.
TEST(IsTrustedURL, HostsSchemesAndRepositoryPaths) {
  const std::vector<std::string> hosts{"github.com", "rix.example.test", "127.0.0.1:8443"};
  const std::string repo(build::kCodeHostRepository);
  struct Case {
    std::string url;
    bool trusted;
    std::string stderrHas;  // "" when nothing is told
  } cases[] = {
      {"https://rix.example.test/news", true, ""},
      {"https://feeds.rix.example.test/news", true, ""},
      {"https://evilrix.example.test/news", false, ""},  // ends with the name, but not after a dot
      {"https://rix.example.test.evil/news", false, ""},
      {"https://RIX.example.test/news", false, ""},  // hosts compare as written
      {"https://127.0.0.1:8443/feed", true, ""},
      {"https://127.0.0.1/feed", false, ""},
      {"http://rix.example.test/news", false, "untrusted URL scheme: http\n"},
      {"https://rix.example.test@evil.test/news", false, ""},
      {"https://github.com" + repo + "/releases.atom", true, ""},
      {"https://github.com" + repo, true, ""},
      {"https://github.com/someone/else/releases.atom", false, "untrusted code-host URL path: /someone/else/releases.atom"},
      {"https://github.com" + repo + "-fork/releases.atom", false, "untrusted code-host URL path"},
      {"https://github.com" + repo + "/../../other/x", false, "untrusted code-host URL path"},
      {"https://github.com" + repo + "/%2E%2e/x", false, "untrusted code-host URL path"},
      {"https://rix.example.test/a b", false, "invalid URL: https://rix.example.test/a b error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ::testing::internal::CaptureStderr();
    // Stderr is captured around this one call, so everything IsTrustedURL prints is compared with
    // the row's expectation.
    EXPECT_EQ(IsTrustedURL(c.url, hosts), c.trusted);
    const std::string told = ::testing::internal::GetCapturedStderr();
    // An empty stderrHas means the call must print nothing at all, not merely nothing that
    // matches.
    if (c.stderrHas.empty()) {
      EXPECT_EQ(told, "");
    } else {
      EXPECT_THAT(told, HasSubstr(c.stderrHas));
    }
  }
}

// Namespace prefixes are dropped from element and attribute names, so a:feed becomes feed and
// x:rel becomes rel. An element's text holds only its own character data. The title therefore
// lacks "bold" from its child b and reads "T &  end" with two spaces. The CDATA section joins the
// root's own text unescaped.
TEST(ParseXML, NamesWithoutNamespacesAndOwnText) {
  auto root = ParseXML(
      "<a:feed xmlns:a='http://www.w3.org/2005/Atom' xmlns:x='urn:x'><a:title>T &amp; <b>bold</b> end</a:title>"
      "<link x:rel='alternate' href='h'/><![CDATA[<raw>]]></a:feed>");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->name, "feed");
  EXPECT_EQ(root->childText("title"), "T &  end");
  EXPECT_EQ(root->child("link")->attribute("rel"), "alternate");
  EXPECT_EQ(root->text, "<raw>");
}

// Each failing row fixes only the start of the message. The entity-expansion document must fail.
// The external entity must neither fail the parse nor bring in any text.
TEST(ParseXML, RefusesBadDocuments) {
  std::string deep;
  // A hundred open elements pass the limit of 64. The depth error then wins over the "no element
  // found" error that an unclosed document would otherwise give.
  for (int i = 0; i < 100; ++i) deep += "<a>";
  const std::string laughs =
      "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]><l>&i;</l>";
  struct Case {
    const char* name;
    std::string doc;
    std::string message;
  } cases[] = {
      {"empty", "", "XML syntax error on line 1: no element found"},
      {"unclosed", "<rss><channel>", "XML syntax error on line 1: no element found"},
      {"mismatched", "<a></b>", "XML syntax error on line 1: mismatched tag"},
      {"too deep", deep, "xml: elements nested deeper than 64"},
      {"entity expansion", laughs, "XML syntax error"},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = ParseXML(c.doc);
    if (c.message.empty()) {
      // Never read: the entity stays empty.
      ASSERT_TRUE(root) << root.error().message();
      // The root's text stays empty because the entity's file is never read.
      EXPECT_EQ(root->text, "");
      continue;
    }
    ASSERT_FALSE(root);
    EXPECT_THAT(root.error().message(), StartsWith(c.message));
  }
}

}  // namespace
}  // namespace rix::sync::meta
