/*
 * Parses an XML string into a Node tree by driving a Builder through expat's callbacks. start and
 * end keep a stack of open nodes, character data is buffered and flushed into the innermost open
 * node at the next markup, and the first rejection is recorded while the parser is stopped. After
 * parsing, finish turns the parser status and the builder's state into either the root Node or an
 * error message. Names lose any namespace prefix, and entity declarations and undefined entities
 * are refused.
 */
#include "worker/module/xml/tree.h"

#include <expat.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "common/text/text.h"

namespace rix::sync::worker::module::xml {
namespace {

struct ParserDeleter {
  // Frees the parser when ParserOwner goes out of scope, on every return path of parseTree.
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserOwner = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// Keeps what follows the last colon: "soap:Body" gives "Body", "a:b:c" gives "c", and a name
// without a colon is kept whole.
std::string_view localName(const XML_Char* name) {
  const std::string_view full(name);
  const size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

class Builder {
 public:
  explicit Builder(XML_Parser parser) : parser_(parser) {}

  static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<Builder*>(data);
    // Text seen before this tag belongs to the parent, so it is flushed before the new node is
    // pushed.
    self->flush();
    // The element that would go past kMaxDepth open levels aborts the whole parse.
    if (self->stack_.size() >= kMaxDepth) {
      self->abort(fmt::format("invalid XML: elements nested deeper than {}", kMaxDepth));
      return;
    }
    Node node;
    node.name = localName(name);
    // Expat passes attributes as a null-terminated array of name/value pairs. After prefixes are
    // stripped, a repeated local name keeps its first position with the last value, so a:id="1"
    // b:id="2" becomes a single id="2".
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view key = localName(a[0]);
      auto same = [&](const auto& attribute) { return attribute.first == key; };
      if (auto it = std::find_if(node.attributes.begin(), node.attributes.end(), same); it != node.attributes.end()) {
        it->second = a[1];
      } else {
        node.attributes.emplace_back(std::string(key), a[1]);
      }
    }
    if (self->stack_.empty()) {
      // A later top-level element replaces an earlier one.
      self->root_ = std::make_unique<Node>(std::move(node));
      self->stack_.push_back(self->root_.get());
    } else {
      // Pointers on the stack stay valid: a children vector grows only while its owner is on top
      // of the stack, and earlier siblings, which a reallocation would move, have been popped by
      // then.
      std::vector<Node>& siblings = self->stack_.back()->children;
      siblings.push_back(std::move(node));
      self->stack_.push_back(&siblings.back());
    }
  }

  static void XMLCALL end(void* data, const XML_Char*) {
    auto* self = static_cast<Builder*>(data);
    self->flush();
    // An end tag with no open element is refused.
    if (self->stack_.empty()) {
      self->abort("invalid XML structure");
      return;
    }
    self->stack_.pop_back();
  }

  static void XMLCALL characters(void* data, const XML_Char* text, int length) {
    // Expat may split one run of text across several calls, so the pieces are gathered until the
    // next markup.
    static_cast<Builder*>(data)->pending_.append(text, static_cast<size_t>(length));
  }

  // Markup that ends a run of character data and adds nothing.
  static void XMLCALL boundary(void* data) { static_cast<Builder*>(data)->flush(); }
  static void XMLCALL comment(void* data, const XML_Char*) { boundary(data); }
  static void XMLCALL instruction(void* data, const XML_Char*, const XML_Char*) { boundary(data); }

  static void XMLCALL entityDeclaration(void* data, const XML_Char* name, int, const XML_Char*, int,
                                        const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Builder*>(data)->abort(fmt::format("invalid XML: entity declarations are not allowed ({})", name));
  }

  static void XMLCALL skippedEntity(void* data, const XML_Char* name, int) {
    static_cast<Builder*>(data)->abort(fmt::format("invalid XML: undefined entity {}", name));
  }

  void flush() {
    const std::string_view trimmed = common::text::trimSpace(pending_);
    // Text outside every element is dropped.
    if (!trimmed.empty() && !stack_.empty()) {
      std::string& text = stack_.back()->text;
      // Separate runs within one element are joined by one space, so <a> x <b/> y </a> gives a the
      // text "x y".
      if (!text.empty()) text += ' ';
      text += trimmed;
    }
    pending_.clear();
  }

  void abort(std::string message) {
    // Only the first failure is kept; callbacks that run before the stop takes effect cannot
    // overwrite it.
    if (!failure_.empty()) return;
    failure_ = std::move(message);
    // XML_FALSE asks for a stop that cannot be resumed; XML_Parse then returns an error status,
    // which finish ignores in favour of failure_.
    XML_StopParser(parser_, XML_FALSE);
  }

  Result<Node> finish(XML_Status status) {
    if (!failure_.empty()) return common::errors::fail(failure_);
    if (status != XML_STATUS_OK) {
      const XML_Error code = XML_GetErrorCode(parser_);
      // With elements still open at the end, the reader's complaint is
      // that the document ended; say what is wrong with it.
      if (code == XML_ERROR_NO_ELEMENTS && root_ != nullptr && !stack_.empty()) {
        return common::errors::fail("invalid XML: unclosed elements");
      }
      // A document with no element at all, such as one holding only a comment, reports empty input
      // just like blank text does.
      if (code == XML_ERROR_NO_ELEMENTS && root_ == nullptr) return common::errors::fail("empty XML input");
      return common::errors::failf("XML syntax error on line {}: {}", XML_GetCurrentLineNumber(parser_),
                                   XML_ErrorString(code));
    }
    // Even a parse that expat accepted is refused here when it has no root or still has open
    // elements.
    if (root_ == nullptr) return common::errors::fail("empty XML input");
    if (!stack_.empty()) return common::errors::fail("invalid XML: unclosed elements");
    return std::move(*root_);
  }

 private:
  XML_Parser parser_;
  std::unique_ptr<Node> root_;
  // Open elements, innermost last; the first entry points into root_ and the others into children
  // vectors.
  std::vector<Node*> stack_;
  std::string pending_;
  // Empty means no failure so far.
  std::string failure_;
};

}  // namespace

Result<Node> parseTree(std::string_view text) {
  // Blank input is rejected before a parser is made, so whitespace-only text reports empty input
  // rather than a syntax error.
  if (common::text::trimSpace(text).empty()) return common::errors::fail("empty XML input");
  // The "UTF-8" argument fixes the input encoding and overrides any encoding the document
  // declares.
  ParserOwner parser(XML_ParserCreate("UTF-8"));
  if (!parser) return common::errors::fail("out of memory for the XML reader");
  Builder builder(parser.get());
  // Every static handler casts the user data back to Builder, so the builder must be registered
  // before parsing starts.
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), Builder::start, Builder::end);
  XML_SetCharacterDataHandler(parser.get(), Builder::characters);
  XML_SetCdataSectionHandler(parser.get(), Builder::boundary, Builder::boundary);
  XML_SetCommentHandler(parser.get(), Builder::comment);
  XML_SetProcessingInstructionHandler(parser.get(), Builder::instruction);
  XML_SetEntityDeclHandler(parser.get(), Builder::entityDeclaration);
  XML_SetSkippedEntityHandler(parser.get(), Builder::skippedEntity);
  // Parameter entities, including external ones, are never parsed.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  XML_Status status = XML_STATUS_OK;
  // The reader takes its input in int-sized pieces.
  constexpr size_t kPiece = std::numeric_limits<int>::max() / 2;
  do {
    const size_t size = std::min(text.size(), kPiece);
    // Only the piece that takes the rest of the input is flagged final, which is when expat checks
    // that the document is complete.
    const bool last = size == text.size();
    status = XML_Parse(parser.get(), text.data(), static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
    text.remove_prefix(size);
  } while (status == XML_STATUS_OK && !text.empty());
  // Either abort or a syntax error leaves the status not OK; finish decides which message is
  // reported.
  return builder.finish(status);
}

}  // namespace rix::sync::worker::module::xml
