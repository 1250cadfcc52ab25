// An XML document as a plain tree of elements, read strictly: the document
// must be well-formed, and only the predefined entities and numeric
// character references are decoded. A document that declares entities, or
// uses one it does not define, is refused, so no entity can expand.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::worker::module::xml {

struct Node {
  std::string name;  // local name: any prefix dropped
  // Local name to value in the order first seen, a repeated name keeping
  // its last value.
  std::vector<std::pair<std::string, std::string>> attributes;
  // The element's own text: each run of character data between markup,
  // trimmed, joined with single blanks.
  std::string text;
  std::vector<Node> children;
};

// Deeper nesting is refused, so that no walk over a tree runs out of stack.
inline constexpr size_t kMaxDepth = 1000;

// The root element. Fails with "empty XML input" when there is none,
// "invalid XML: unclosed elements" when elements are left open, and the
// reader's own text for any other fault.
[[nodiscard]] Result<Node> parseTree(std::string_view text);

}  // namespace rix::sync::worker::module::xml
