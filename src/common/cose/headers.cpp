/*
 * Decodes and writes COSE header maps keyed by integer labels. fromItem walks a decoded map once,
 * keeping each integer label with a borrowed value pointer and refusing duplicates and labels of
 * other types. find and algorithm search that list. decodeProtected returns the owning item
 * together with its map, so callers must keep the pair alive together. The encoders write labels
 * in list order.
 */
#include "common/cose/headers.h"

#include <algorithm>
#include <set>
#include <string>

namespace rix::common::cose {

using errors::fail;
using errors::failf;

Result<HeaderMap> HeaderMap::fromItem(const cbor_item_t* map) {
  if (map == nullptr || !cbor_isa_map(map)) {
    return failf("header is a {}, not a map", map == nullptr ? std::string("nil") : cbor::typeName(map));
  }
  HeaderMap out;
  // Text labels are tracked only to catch duplicates; the views point into the decoded item.
  std::set<std::string_view> textLabels;
  for (const cbor_pair& pair : cbor::pairs(map)) {
    if (auto label = cbor::asInt(pair.key)) {
      // A linear scan over the entries so far, so a label given twice, such as two 5s, is refused
      // rather than one silently winning.
      bool seen = std::any_of(out.entries_.begin(), out.entries_.end(),
                              [&](const auto& e) { return e.first == *label; });
      if (seen) return failf("duplicate header label {}", *label);
      out.entries_.emplace_back(*label, pair.value);
    } else if (auto text = cbor::asText(pair.key)) {
      // Text labels are legal and carried in the protected bytes; none is read.
      if (!textLabels.insert(*text).second) return fail("duplicate header label " + std::string(*text));
    } else {
      return failf("unsupported header label of type {}", cbor::typeName(pair.key));
    }
  }
  return out;
}

const cbor_item_t* HeaderMap::find(int64_t label) const {
  for (const auto& [l, value] : entries_) {
    if (l == label) return value;
  }
  return nullptr;
}

Result<int64_t> HeaderMap::algorithm() const {
  const cbor_item_t* value = find(kHeaderAlgorithm);
  if (value == nullptr) return fail("algorithm not found");
  auto alg = cbor::asInt(value);
  if (!alg) return failf("algorithm is a {}, not an integer", cbor::typeName(value));
  return *alg;
}

Result<std::pair<cbor::Item, HeaderMap>> decodeProtected(std::span<const uint8_t> bytes) {
  // A zero-length protected bucket means no headers. The item is null and the map is empty, so
  // find returns nullptr for every label.
  if (bytes.empty()) return std::pair<cbor::Item, HeaderMap>{};
  ASSIGN_OR_RETURN(cbor::Item item, cbor::decode(bytes), "protected header");
  ASSIGN_OR_RETURN(HeaderMap map, HeaderMap::fromItem(item.get()), "protected header");
  return std::pair<cbor::Item, HeaderMap>{std::move(item), std::move(map)};
}

cbor::Bytes encodeHeaderMap(const HeaderList& headers) {
  std::vector<std::pair<cbor::Bytes, cbor::Bytes>> entries;
  entries.reserve(headers.size());
  for (const auto& [label, value] : headers) entries.emplace_back(cbor::encodeInt(label), value);
  return cbor::encodeMap(entries);
}

cbor::Bytes encodeProtected(const HeaderList& headers) {
  // No headers give a zero-length bucket rather than an encoded empty map, which is what
  // decodeProtected takes as empty.
  if (headers.empty()) return {};
  return encodeHeaderMap(headers);
}

}  // namespace rix::common::cose
