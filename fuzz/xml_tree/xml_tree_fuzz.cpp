// Workers parse feeds and documents that come from the network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "worker/module/xml/tree.h"

using rix::sync::worker::module::xml::kMaxDepth;
using rix::sync::worker::module::xml::Node;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = rix::sync::worker::module::xml::parseTree(text);
  if (!root) {
    if (root.error().message().empty()) std::abort();
    return 0;
  }
  // Every element has a name, no text keeps blanks at its ends, and no
  // branch is deeper than the bound.
  std::vector<std::pair<const Node*, size_t>> stack{{&*root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->name.empty() || depth > kMaxDepth) std::abort();
    if (!node->text.empty() && (node->text.front() == ' ' || node->text.back() == ' ')) std::abort();
    for (const Node& child : node->children) stack.emplace_back(&child, depth + 1);
  }
  return 0;
}
