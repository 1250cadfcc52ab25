// A feed document as a small element tree. Element and attribute names are
// kept without their namespace; an element's text is its own character
// data, not that of the elements inside it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::meta {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<XmlElement> children;

  // The first child named `name`, or nullptr.
  const XmlElement* child(std::string_view childName) const;
  // Every child named `name`, in document order.
  std::vector<const XmlElement*> all(std::string_view childName) const;
  // The first child's text, or "" when there is no such child.
  std::string childText(std::string_view childName) const;
  // The attribute's value, or "".
  std::string attribute(std::string_view attributeName) const;
};

// The document's root element; a document that is not well-formed XML
// fails with the parser's error. Nesting deeper than a feed ever needs is
// refused, as are entity expansions out of proportion to the document.
[[nodiscard]] Result<XmlElement> ParseXML(std::string_view document);

}  // namespace rix::sync::meta
