// CBOR for the COSE structures, on libcbor: a bounded decoder and encoders
// for the few shapes COSE writes.
//
// The decoder takes exactly one item with definite lengths, limited nesting
// and no bytes after it; anything else is an error value. Only a lone byte
// string may also come in chunks (decodeByteString). Its limits keep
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
// one-byte form are beyond this libcbor release and refused.
[[nodiscard]] Result<Item> decode(std::span<const uint8_t> data);

// An encoded array taken apart without decoding its members, so that large
// byte strings are read in place. One leading tag of any value and form is
// taken off first.
struct RawArray {
  std::optional<uint64_t> tag;
  // The encoding of each member (borrowed from the input), or nullopt when
  // the item is not an array.
  std::optional<std::vector<std::span<const uint8_t>>> items;
};
// Every member is checked as decode checks an item; nothing may follow.
[[nodiscard]] Result<RawArray> splitArray(std::span<const uint8_t> data);
// The content of the encoded definite byte string `item`, in place.
std::optional<std::span<const uint8_t>> bytesIn(std::span<const uint8_t> item);
// The content of the byte string that fills `data`, in any of its
// encodings. A definite one is read in place; the chunks of one of
// indefinite length are joined at the front of `data`. Refused input is
// left as it was.
[[nodiscard]] Result<std::span<uint8_t>> decodeByteString(std::span<uint8_t> data);
// Whether the encoded item is null.
inline bool isNull(std::span<const uint8_t> item) { return item.size() == 1 && item[0] == 0xf6; }
// The type name of an encoded item, from its head ("%T").
std::string typeNameOf(std::span<const uint8_t> item);

// Readers of decoded items; nullopt when the item is of another kind.
std::optional<int64_t> asInt(const cbor_item_t* item);
std::optional<std::span<const uint8_t>> asBytes(const cbor_item_t* item);
std::optional<std::string_view> asText(const cbor_item_t* item);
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
