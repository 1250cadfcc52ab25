// The xml module as workers see it: the tree's shape, and what it refuses.
#include "worker/module/xml/xml.h"

#include "worker/module/script_fixture.h"

namespace rix::sync::worker {
namespace {

// Each test gets a worker from ScriptTest and hands it XML through a global named input, so the
// XML never has to be escaped inside script source.
class XmlModuleTest : public ScriptTest {
 protected:
  // parse(text) as JSON, or "thrown: <message>".
  std::string parse(std::string_view text) {
    // The value of setGlobal is taken at once, so a failure to set the global stops the test here
    // instead of letting the script read a stale or missing input.
    worker_->context().setGlobal("input", *worker_->context().newString(text)).value();
    return eval("import { parse } from 'xml'; globalThis.out = parse(input);");
  }
};

// The expected tree has these features: namespace prefixes are dropped from element and attribute
// names, and the prefixed m:id gives way to the plain id. The declaration and comment before the
// root leave nothing. Entities and character references are decoded. The text pieces around the br
// child and the CDATA section are joined with their whitespace collapsed. An element with neither
// text nor children, such as empty, has only its name.
TEST_F(XmlModuleTest, BuildsTheTreeOfTheRootElement) {
  EXPECT_EQ(parse(R"(<?xml version="1.0"?>
      <!-- a feed -->
      <feed xmlns="http://www.w3.org/2005/Atom" xmlns:m="urn:m">
        <m:entry m:id="1" id="2" kind="note">
          <title>AT&amp;T &#x263A; &lt;b&gt;</title>
          <empty/>
          <content>before <br/> after<![CDATA[ <raw> ]]></content>
        </m:entry>
      </feed>)"),
            R"({"name":"feed","attributes":{"xmlns":"http://www.w3.org/2005/Atom","m":"urn:m"},)"
            R"("children":[{"name":"entry","attributes":{"id":"2","kind":"note"},"children":[)"
            R"({"name":"title","text":"AT&T ☺ <b>"},{"name":"empty"},)"
            R"({"name":"content","text":"before after <raw>","children":[{"name":"br"}]}]}]})");
}

TEST_F(XmlModuleTest, RefusesWhatIsNotOneWellFormedDocument) {
  // The cases cover three kinds of input. Input that is blank or only a comment counts as empty.
  // Input that is structurally broken is refused with the parser's line number. A DOCTYPE that
  // declares an entity is refused and the refusal names that entity, while a reference that only
  // an external DTD could define is reported as undefined.
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"", "thrown: Error: empty XML input"},
      {"  \n ", "thrown: Error: empty XML input"},
      {"<!-- nothing -->", "thrown: Error: empty XML input"},
      {"<a><b></b>", "thrown: Error: invalid XML: unclosed elements"},
      {"<a></b>", "thrown: Error: XML syntax error on line 1: mismatched tag"},
      {"<a>&nbsp;</a>", "thrown: Error: XML syntax error on line 1: undefined entity"},
      {"<a/><b/>", "thrown: Error: XML syntax error on line 1: junk after document element"},
      {R"(<!DOCTYPE a [<!ENTITY e "xx">]><a>&e;</a>)", "thrown: Error: invalid XML: entity declarations are not allowed (e)"},
      {R"(<!DOCTYPE a SYSTEM "http://example.invalid/a.dtd"><a>&ext;</a>)", "thrown: Error: invalid XML: undefined entity ext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), c.want);
  }
}

// Ten entity declarations are built, l0 through l9, and the root references only the last one. The
// expected message names l0, which shows that the refusal comes at the first declaration, before
// any reference is expanded.
TEST_F(XmlModuleTest, ExpansionAttacksAreRefusedAtTheDeclaration) {
  std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, ' ') + "\">";
  }
  laughs += "]><l>&l9;</l>";
  EXPECT_EQ(parse(laughs), "thrown: Error: invalid XML: entity declarations are not allowed (l0)");
}

TEST_F(XmlModuleTest, NestingIsBounded) {
  std::string deep;
  // Exactly 1000 nested a elements is the deepest document accepted. Wrapping the same chain in
  // one b element makes 1001 levels, and that is refused.
  for (int i = 0; i < 1000; ++i) deep += "<a>";
  std::string tail;
  for (int i = 0; i < 1000; ++i) tail += "</a>";
  worker_->context().setGlobal("input", *worker_->context().newString(deep + tail)).value();
  // The script counts depth by following the first child until none is left, so a result of 1000
  // shows that every level was built into the tree, not merely accepted.
  EXPECT_EQ(eval(R"(
      import { parse } from 'xml';
      let depth = 0;
      for (let node = parse(input); node; node = node.children && node.children[0]) ++depth;
      globalThis.out = depth;)"),
            "1000");
  EXPECT_EQ(parse("<b>" + deep + tail + "</b>"), "thrown: Error: invalid XML: elements nested deeper than 1000");
}

TEST_F(XmlModuleTest, AMissingArgumentThrows) {
  // Here parse is reached through the default export rather than a named import, and calling it
  // with no argument throws.
  EXPECT_EQ(eval("import xml from 'xml'; globalThis.out = xml.parse();"), "thrown: Error: missing argument");
}

}  // namespace
}  // namespace rix::sync::worker
