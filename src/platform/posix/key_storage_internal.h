// The providers behind key_storage.h on this system, and the ECC helpers
// they share.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "common/ossl/owners.h"
#include "platform/key_storage.h"

namespace rix::platform::posix {

// One key open in a provider.
class KeyObject {
 public:
  virtual ~KeyObject() = default;
  // The uncompressed point: 0x04, X, Y (65 bytes).
  [[nodiscard]] virtual Result<std::vector<std::uint8_t>> publicPoint() const = 0;
  // r followed by s, 64 bytes.
  [[nodiscard]] virtual Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> digest) const = 0;
  [[nodiscard]] virtual Status verify(std::span<const std::uint8_t> digest,
                                      std::span<const std::uint8_t> signature) const = 0;
};

// One provider. Failures are already in the form of key_storage.h, named
// after the NCrypt call they stand for.
class KeyBackend {
 public:
  virtual ~KeyBackend() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<KeyObject>> openKey(const std::string& containerName) const = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<KeyObject>> createKey(const std::string& containerName) const = 0;
};

[[nodiscard]] Result<std::unique_ptr<KeyBackend>> openSoftwareProvider(std::string_view call);
[[nodiscard]] Result<std::unique_ptr<KeyBackend>> openTokenProvider(std::string_view call);

// ECC helpers on OpenSSL.
inline constexpr std::size_t kEcPointSize = 65;
// The ECC public blob of an uncompressed point, and back.
std::vector<std::uint8_t> blobFromPoint(std::span<const std::uint8_t> point);
// Empty when the blob is not a P-256 ECC public blob.
std::vector<std::uint8_t> pointFromBlob(std::span<const std::uint8_t> blob);
// A P-256 public key of an uncompressed point; null when it is no point on
// the curve.
common::ossl::PkeyPtr publicKeyFromPoint(std::span<const std::uint8_t> point);
// ECDSA over a digest with an OpenSSL key; signatures as r followed by s.
// Empty when signing fails.
std::vector<std::uint8_t> signDigest(EVP_PKEY* key, std::span<const std::uint8_t> digest);
// Whether the signature of the digest verifies; a malformed signature does
// not.
bool verifyDigest(EVP_PKEY* key, std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature);

}  // namespace rix::platform::posix
