// COSE header maps (RFC 9052 section 3): decoding the protected and
// unprotected buckets, lookup by integer label, and writing them.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/cose/cbor.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

// Header labels this package reads or writes.
inline constexpr int64_t kHeaderAlgorithm = 1;
inline constexpr int64_t kHeaderIV = 5;
inline constexpr int64_t kHeaderPartialIV = 6;  // also read as issued-at on Sign1
inline constexpr int64_t kHeaderX5Bag = 32;
inline constexpr int64_t kHeaderX5Chain = 33;

// A decoded header map. It borrows its values from the item it was read
// from, which must outlive it.
class HeaderMap {
 public:
  HeaderMap() = default;
  // Labels must be integers or text, each at most once.
  [[nodiscard]] static Result<HeaderMap> fromItem(const cbor_item_t* map);

  // The value under an integer label, or nullptr.
  const cbor_item_t* find(int64_t label) const;
  bool empty() const { return entries_.empty(); }

  // Label 1 as an integer.
  [[nodiscard]] Result<int64_t> algorithm() const;

 private:
  std::vector<std::pair<int64_t, const cbor_item_t*>> entries_;
};

// The protected bucket: a byte string holding an encoded map, or empty.
// Decodes the map and hands back the item that owns its values.
[[nodiscard]] Result<std::pair<cbor::Item, HeaderMap>> decodeProtected(std::span<const uint8_t> bytes);

// Headers to write: integer labels with their values already encoded.
using HeaderList = std::vector<std::pair<int64_t, cbor::Bytes>>;
// An encoded map of the list, in its order.
cbor::Bytes encodeHeaderMap(const HeaderList& headers);
// The protected bucket's content: empty for no headers, else the map.
cbor::Bytes encodeProtected(const HeaderList& headers);

}  // namespace rix::common::cose
