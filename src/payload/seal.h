// Writing worker payloads, for whoever serves them (the sync-payload tool)
// and for tests. The reading side never needs this.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "common/errors/errors.h"

namespace rix::sync::payload {

using Bytes = std::vector<uint8_t>;

struct SignOptions {
  int64_t alg = 0;                   // COSE signature algorithm; it must fit the key
  std::optional<int64_t> issuedAt{};  // seconds since the epoch, written as label 6
  bool chainInProtected = false;     // x5chain in the protected header instead
};

// Layer 2: `plaintext` encrypted to a tagged COSE_Encrypt0 under the 32-byte
// key, with a random 12-byte IV and the payload's external data.
[[nodiscard]] Result<Bytes> EncryptWorkerPayload(std::span<const uint8_t> plaintext, std::span<const uint8_t> key);
// Layer 1: a tagged COSE_Sign1 over `layer2`, the chain (DER, leaf first)
// in x5chain.
[[nodiscard]] Result<Bytes> SignWorkerPayload(std::span<const uint8_t> layer2, EVP_PKEY* signKey,
                                              const std::vector<Bytes>& chain, const SignOptions& options);
// All three layers around non-empty JavaScript source.
[[nodiscard]] Result<Bytes> Seal(std::string_view source, std::span<const uint8_t> key, EVP_PKEY* signKey,
                                 const std::vector<Bytes>& chain, const SignOptions& options);

}  // namespace rix::sync::payload
