// Signing and checking record payloads with the verify-cache key.
#include <openssl/sha.h>

#include "common/verifycache/key.h"

namespace rix::common::verifycache {

using errors::fail;

// Signing and verifying both work on this SHA-256 digest, never on the raw payload.
Bytes hashPayload(std::span<const std::uint8_t> payload) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(payload.data(), payload.size(), digest.data());
  return digest;
}

// Two calls: signHash with an empty buffer reports the size, and the second call fills a buffer of
// that size.
Result<Bytes> signPayload(const platform::PersistedKey& key, std::span<const std::uint8_t> payload) {
  if (!key.valid()) return fail("verify key handle is invalid");
  const Bytes digest = hashPayload(payload);
  ASSIGN_OR_RETURN(std::size_t size, key.signHash(digest, {}));
  if (size == 0) return fail("NCryptSignHash returned empty signature");
  Bytes signature(size);
  ASSIGN_OR_RETURN(std::size_t written, key.signHash(digest, signature));
  // Shrinks to the bytes actually written, and never grows past the buffer.
  signature.resize(std::min(written, signature.size()));
  return signature;
}

Status verifySignatureWithKey(const platform::PersistedKey& key, std::span<const std::uint8_t> payload,
                              std::span<const std::uint8_t> signature) {
  if (!key.valid()) return fail("verify key handle is invalid");
  if (signature.empty()) return fail("verify signature is empty");
  return key.verifySignature(hashPayload(payload), signature);
}

// Verifies with an exported public key blob rather than a persisted key handle, so only the public
// blob is needed.
Status verifyCacheSignature(std::span<const std::uint8_t> publicBlob, std::span<const std::uint8_t> payload,
                            std::span<const std::uint8_t> signature) {
  return verifyECDSA(publicBlob, signature, hashPayload(payload));
}

// Takes a digest that is already computed. An empty key or signature fails before the platform
// call.
Status verifyECDSA(std::span<const std::uint8_t> publicBlob, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> digest) {
  if (publicBlob.empty()) return fail("verify public key is empty");
  if (signature.empty()) return fail("verify signature is empty");
  return platform::verifyWithPublicBlob(publicBlob, digest, signature);
}

}  // namespace rix::common::verifycache
