/*
 * Builds an XmlElement tree from a whole document using Expat's namespace-aware parser. Its start,
 * end and text callbacks share one Builder through the parser's user data. The start callback
 * attaches each new element to the innermost open one and pushes it onto the open path, the end
 * callback pops it, and character data goes to the innermost element. ParseXML feeds the document
 * in pieces, and a refusal set by a callback is reported ahead of the parser's own error.
 */
#include "meta/feed_xml.h"

#include <expat.h>

#include <memory>

#include <fmt/format.h>

namespace rix::sync::meta {
namespace {

constexpr std::size_t kMaxDepth = 64;
// Expat writes a namespaced name as the URI, this byte and the local name; localName keeps what
// follows the last such byte, or the whole name when there is none.
constexpr char kNamespaceSeparator = '\x01';

std::string localName(const XML_Char* name) {
  std::string_view n(name);
  std::size_t at = n.rfind(kNamespaceSeparator);
  return std::string(at == std::string_view::npos ? n : n.substr(at + 1));
}

struct Builder {
  XML_Parser parser = nullptr;
  XmlElement root;
  std::vector<XmlElement*> open;  // the path from the root to the current element
  bool seenRoot = false;
  std::string refused;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* b = static_cast<Builder*>(data);
  // The root sits at depth 0, so at most 64 levels are open; the 65th start stops the parser for
  // good, and this message outranks the error XML_Parse then returns.
  if (b->open.size() >= kMaxDepth) {
    b->refused = fmt::format("elements nested deeper than {}", kMaxDepth);
    XML_StopParser(b->parser, XML_FALSE);
    return;
  }
  XmlElement* element;
  if (b->open.empty()) {
    element = &b->root;
    b->seenRoot = true;
  } else {
    // Only the last child of each open element is itself open, so growing the innermost element's
    // children never moves an element that another pointer in open refers to.
    element = &b->open.back()->children.emplace_back();
  }
  element->name = localName(name);
  // Expat passes attributes as a null-terminated list of name, value pairs.
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) element->attributes.emplace_back(localName(a[0]), a[1]);
  b->open.push_back(element);
}

void onEnd(void* data, const XML_Char*) { static_cast<Builder*>(data)->open.pop_back(); }

void onText(void* data, const XML_Char* text, int length) {
  auto* b = static_cast<Builder*>(data);
  // Text may arrive in several calls and around child elements; all of it is appended to the
  // innermost element only.
  if (!b->open.empty()) b->open.back()->text.append(text, static_cast<std::size_t>(length));
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

const XmlElement* XmlElement::child(std::string_view childName) const {
  for (const XmlElement& c : children) {
    if (c.name == childName) return &c;
  }
  return nullptr;
}

std::vector<const XmlElement*> XmlElement::all(std::string_view childName) const {
  std::vector<const XmlElement*> out;
  for (const XmlElement& c : children) {
    if (c.name == childName) out.push_back(&c);
  }
  return out;
}

std::string XmlElement::childText(std::string_view childName) const {
  const XmlElement* c = child(childName);
  return c ? c->text : std::string();
}

std::string XmlElement::attribute(std::string_view attributeName) const {
  for (const auto& [n, v] : attributes) {
    if (n == attributeName) return v;
  }
  return {};
}

Result<XmlElement> ParseXML(std::string_view document) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) return fail(Error("xml: cannot create a parser"));
  Builder b;
  b.parser = parser.get();
  XML_SetUserData(parser.get(), &b);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  // Entities come only from the document itself, never from outside it.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Fed in pieces so that a length beyond int is no problem.
  constexpr std::size_t kPiece = 1 << 20;
  XML_Status status = XML_STATUS_OK;
  std::size_t offset = 0;
  do {
    // With a 2.5 MiB document the calls get 1 MiB, 1 MiB and 0.5 MiB, and only the last is flagged
    // final; an empty document still makes one final call with no bytes.
    const std::size_t n = std::min(kPiece, document.size() - offset);
    const bool last = offset + n == document.size();
    status = XML_Parse(parser.get(), document.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    offset += n;
    if (last) break;
  } while (status == XML_STATUS_OK);

  if (!b.refused.empty()) return fail(Error("xml: " + b.refused));
  if (status != XML_STATUS_OK) {
    return fail(Error(fmt::format("XML syntax error on line {}: {}", XML_GetCurrentLineNumber(parser.get()),
                                  XML_ErrorString(XML_GetErrorCode(parser.get())))));
  }
  return std::move(b.root);
}

}  // namespace rix::sync::meta
