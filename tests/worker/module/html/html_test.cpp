// The html module as workers see it.
#include "worker/module/html/html.h"
#include "worker/module/html/strip_tags.h"

#include "worker/module/script_fixture.h"

namespace rix::sync::worker {
namespace {

// The fixture's eval returns the script's `out`, or "thrown: " and the error for a failure.
class HtmlModuleTest : public ScriptTest {};

TEST_F(HtmlModuleTest, UnescapeDecodesReferencesAndLeavesTheRest) {
  // Each reference is decoded once, so "&amp;amp;" becomes "&amp;". "&notin;" is a full name,
  // while "&notit;" decodes only its known prefix "&not". Unknown names and a bare "&" stay as
  // they are, and 42 is turned into a string.
  EXPECT_EQ(eval(R"(
      import { unescape } from 'html';
      globalThis.out = [unescape('Caf&eacute; &amp;amp; &#8364;&#x41; &notin; &notit; &bogus; a&b'),
                        unescape('plain text'), unescape(42)];)"),
            R"(["Café &amp; €A ∉ ¬it; &bogus; a&b","plain text","42"])");
}

TEST_F(HtmlModuleTest, ToStringStripsTagsOnly) {
  // Everything from a "<" to the next ">" is removed, even plain text, which is why "1 < 2 and 3 >
  // 2" keeps only "1  2". "<>" and an unclosed "<" stay, a tag spanning a newline is removed, and
  // entities are left undecoded.
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"<p>Fish &amp; chips</p>", "Fish &amp; chips"},
      {"a <b class=\"x\">bold</b>\n <i>c</i> ", "a bold\n c "},
      {"empty <> stays", "empty <> stays"},
      {"1 < 2 and 3 > 2", "1  2"},
      {"<unterminated", "<unterminated"},
      {"<a\nhref='x'>ü</a>", "ü"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(module::stripTags(c.in), c.want);
  }
  // The module's toString strips tags the same way and throws when given no argument.
  EXPECT_EQ(eval("import html from 'html'; globalThis.out = html.toString('<em>x</em>');"), R"("x")");
  EXPECT_EQ(eval("import html from 'html'; globalThis.out = html.toString();"), "thrown: Error: missing argument");
}

}  // namespace
}  // namespace rix::sync::worker
