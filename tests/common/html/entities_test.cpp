#include "common/html/entities.h"

#include <gtest/gtest.h>

namespace rix::common::html {
namespace {

TEST(UnescapeString, DecodesAsBrowsersDoInText) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"&lt;b&gt;", "<b>"},
      {"&amp;lt;", "&lt;"},  // once, not repeatedly
      {"Tom &amp Jerry", "Tom & Jerry"},  // legacy name without ';'
      {"&notit; &copy2026 &ampx", "\xC2\xACit; \xC2\xA9" "2026 &x"},  // longest legacy prefix
      {"&notin;", "\xE2\x88\x89"},
      {"&NotNestedGreaterGreater;&bne;", "\xE2\xAA\xA2\xCC\xB8=\xE2\x83\xA5"},  // two code points each
      {"&#60;&#x3E;&#X3c;&#0060", "<><<"},
      {"&#x80;&#150;&#x9D;", "\xE2\x82\xAC\xE2\x80\x93\xC2\x9D"},  // windows-1252, 0x9D kept
      {"&#0;&#xD800;&#1114112;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"a & b &#; &#x; &#xG; &unknown; &;&", "a & b &#; &#x; &#xG; &unknown; &;&"},
      {"&AMP;&Amp;", "&&Amp;"},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnescapeString(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace rix::common::html
