// Key storage: persisted ECDSA P-256 keys kept by a key storage provider,
// addressed by container name, whose private half never leaves the
// provider. Signing and verification work on a 32-byte SHA-256 digest;
// signatures are r followed by s, 32 bytes each, big-endian (not DER).
// Public keys travel as the 72-byte ECC public blob: the little-endian
// magic kEccPublicP256Magic and key length 32, then X and Y big-endian.
//
// Two providers exist, by the names below: the platform provider, backed by
// hardware (a TPM on Windows, a PKCS#11 token here), and the software
// provider, which keeps per-user key files. Which hardware the platform
// provider reaches is the implementation's business (posix/key_storage.h).
//
// Errors. A failed provider call is "<call> failed: <cause>" when the
// system gave an error of its own (kept as the cause, so isNotFound and
// isAccessDenied see through it), otherwise "<call> failed with status
// 0x<status>" with the status as the error's code. A key that does not
// exist is also Kind::NotFound.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

inline constexpr std::string_view kPlatformKeyProvider = "Microsoft Platform Crypto Provider";
inline constexpr std::string_view kSoftwareKeyProvider = "Microsoft Software Key Storage Provider";

inline constexpr std::uint32_t kEccPublicP256Magic = 0x31534345;  // "ECS1"
inline constexpr std::size_t kEccPublicP256BlobSize = 72;
inline constexpr std::size_t kEcdsaP256SignatureSize = 64;
inline constexpr std::size_t kSha256DigestSize = 32;

// Status numbers the providers report, with their Windows values.
namespace keystatus {
inline constexpr std::uint32_t kBadData = 0x80090005;            // NTE_BAD_DATA
inline constexpr std::uint32_t kBadSignature = 0x80090006;       // NTE_BAD_SIGNATURE
inline constexpr std::uint32_t kBadKeyset = 0x80090016;          // NTE_BAD_KEYSET: no such key
inline constexpr std::uint32_t kExists = 0x8009000F;             // NTE_EXISTS
inline constexpr std::uint32_t kProviderNotFound = 0x8009001E;   // NTE_PROV_DLL_NOT_FOUND
inline constexpr std::uint32_t kInternalError = 0x8009002D;      // NTE_INTERNAL_ERROR
inline constexpr std::uint32_t kInvalidParameter = 0x80090027;   // NTE_INVALID_PARAMETER
inline constexpr std::uint32_t kBufferTooSmall = 0x80090028;     // NTE_BUFFER_TOO_SMALL
inline constexpr std::uint32_t kDeviceNotFound = 0x80090035;     // NTE_DEVICE_NOT_FOUND
inline constexpr std::uint32_t kInvalidSignature = 0xC000A000;   // STATUS_INVALID_SIGNATURE
inline constexpr std::uint32_t kInvalidParameterNt = 0xC000000D; // STATUS_INVALID_PARAMETER
}  // namespace keystatus

// The error of a provider call that failed with `status`.
Error keyStatusError(std::string_view call, std::uint32_t status);
// The error of a provider call that failed with a system error of its own.
Error keyCallError(std::string_view call, Error cause);

// A persisted key, open in its provider; released when the object goes. A
// default-constructed key is null.
class PersistedKey {
 public:
  PersistedKey();
  PersistedKey(PersistedKey&&) noexcept;
  PersistedKey& operator=(PersistedKey&&) noexcept;
  ~PersistedKey();

  bool valid() const { return state_ != nullptr; }
  // Releases the key now; nothing happens for a null key.
  void close();

  // The public half as the ECC public blob (NCryptExportKey). With an empty
  // buffer, the size the blob needs ("NCryptExportKey(size)"); otherwise
  // the blob is written to the buffer and its length returned.
  [[nodiscard]] Result<std::size_t> exportPublicBlob(std::span<std::uint8_t> buffer) const;
  // Signs a SHA-256 digest (NCryptSignHash), in the same two steps: an
  // empty buffer asks for the size ("NCryptSignHash(size)").
  [[nodiscard]] Result<std::size_t> signHash(std::span<const std::uint8_t> digest,
                                             std::span<std::uint8_t> signature) const;
  // Verifies a signature of a SHA-256 digest; a wrong signature fails with
  // status kBadSignature.
  [[nodiscard]] Status verifySignature(std::span<const std::uint8_t> digest,
                                       std::span<const std::uint8_t> signature) const;

  struct State;
  explicit PersistedKey(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// An open key storage provider; closed when the object goes.
class KeyStorageProvider {
 public:
  // Opens a provider by name: "NCryptOpenStorageProvider(<name>) failed ..."
  // when it does not exist or is not available on this machine.
  [[nodiscard]] static Result<KeyStorageProvider> open(std::string_view name);

  KeyStorageProvider(KeyStorageProvider&&) noexcept;
  KeyStorageProvider& operator=(KeyStorageProvider&&) noexcept;
  ~KeyStorageProvider();

  const std::string& name() const;
  // The current user's key of that container name (NCryptOpenKey).
  [[nodiscard]] Result<PersistedKey> openKey(std::string_view containerName) const;
  // Creates and finalises a new ECDSA P-256 key for the current user; an
  // existing key of that name is not replaced (status kExists).
  [[nodiscard]] Result<PersistedKey> createKey(std::string_view containerName) const;

  struct State;
  explicit KeyStorageProvider(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// ECDSA P-256 verification of a SHA-256 digest with a public key given as
// its ECC public blob, outside any provider (the primitive provider's
// BCryptOpenAlgorithmProvider, BCryptImportKeyPair, BCryptVerifySignature).
[[nodiscard]] Status verifyWithPublicBlob(std::span<const std::uint8_t> blob, std::span<const std::uint8_t> digest,
                                          std::span<const std::uint8_t> signature);

}  // namespace rix::platform
