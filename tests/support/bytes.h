// Byte strings the tests build from text.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace rix::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The SHA-256 digest a key signs.
inline Bytes digestOf(std::string_view text) {
  Bytes d(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
  return d;
}

}  // namespace rix::testing
