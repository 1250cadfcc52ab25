// CBOR for the COSE structures, on libcbor: a bounded decoder and encoders
// for the few shapes COSE writes.
//
// The decoder takes exactly one item with definite lengths, limited nesting
// and no bytes after it; anything else is an error value. Its limits keep
// hostile input from exhausting the stack (libcbor frees items recursively)
// or memory (declared lengths are checked against the input first).
#pragma once

#include <cbor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/errors.h"

namespace rix::common::cose::cbor {

using Bytes = std::vector<uint8_t>;

// Deepest nesting of arrays, maps and tags accepted.
inline constexpr size_t kMaxDepth = 32;

struct ItemFree {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
// Owns one reference to a decoded item.
using Item = std::unique_ptr<cbor_item_t, ItemFree>;

// Decodes the single item that fills `data`. Tags 6 to 20 in their
// one-byte form are beyond this libcbor release and refused when nested.
[[nodiscard]] Result<Item> decode(std::span<const uint8_t> data);

// An item with the tag in front of it, if any, taken off.
struct TaggedItem {
  std::optional<uint64_t> tag;
  Item owner;
  const cbor_item_t* content = nullptr;  // borrowed from owner
};
// Like decode, but one leading tag of any value and form is read here.
[[nodiscard]] Result<TaggedItem> decodeTagged(std::span<const uint8_t> data);

// Readers of decoded items; nullopt when the item is of another kind.
std::optional<int64_t> asInt(const cbor_item_t* item);
std::optional<std::span<const uint8_t>> asBytes(const cbor_item_t* item);
std::optional<std::string_view> asText(const cbor_item_t* item);
// The item a tag encloses (borrowed from the tag).
const cbor_item_t* tagged(const cbor_item_t* tag);
// Elements of an array and pairs of a map (borrowed).
std::span<cbor_item_t* const> elements(const cbor_item_t* array);
std::span<const cbor_pair> pairs(const cbor_item_t* map);
// The type name of a decoded value as messages show it ("%T").
std::string typeName(const cbor_item_t* item);

// Encoders; each returns the encoding of one item, and the containers take
// their members already encoded.
Bytes encodeInt(int64_t value);
Bytes encodeBytes(std::span<const uint8_t> value);
Bytes encodeText(std::string_view value);
Bytes encodeArray(const std::vector<Bytes>& items);
Bytes encodeMap(const std::vector<std::pair<Bytes, Bytes>>& entries);
Bytes encodeTag(uint64_t tag, std::span<const uint8_t> item);
// Heads alone, for structures whose large members are appended by the caller.
void appendArrayHead(Bytes& out, size_t count);
void appendBytesHead(Bytes& out, size_t length);
void appendTextHead(Bytes& out, size_t length);

}  // namespace rix::common::cose::cbor
