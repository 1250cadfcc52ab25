// The verify-cache signing key: a per-user ECDSA P-256 key that lives in a
// key storage provider and never leaves it, its public half exported to
// the verify directory beside a fingerprint, and the signing and checking
// primitives the cache records use.
//
// The verify directory of a data root D is D/.verify and holds
//   pubkey.cer         the key's 72-byte ECC public blob (not a certificate);
//   pubkey.sha256      SHA-256 of pubkey.cer, 64 lower-case hex digits and "\n";
//   key-container.txt  the key container name, optionally "\n" and the name
//                      of the provider the key was created in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "platform/key_storage.h"

namespace rix::common::verifycache {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kDefaultKeyContainerName = "BrindleSoftware.RIX.VerifyCache";

// The providers, in the order they are tried: hardware first.
inline constexpr std::string_view kKeyProviders[] = {platform::kPlatformKeyProvider,
                                                    platform::kSoftwareKeyProvider};

// Paths of the verify directory of a data root (trimmed of white space).
std::filesystem::path Dir(std::string_view dataRoot);
std::filesystem::path PubKeyPath(std::string_view dataRoot);
std::filesystem::path PubKeyFingerprintPath(std::string_view dataRoot);
std::filesystem::path KeyContainerPath(std::string_view dataRoot);

// Makes sure a usable key and a matching, fingerprinted public key file
// exist for the data root, creating or re-binding them as needed.
[[nodiscard]] Status EnsureVerifyKey(std::string_view dataRoot);

// Line 1 of key-container.txt, trimmed; the default name when the file is
// missing or the line blank.
[[nodiscard]] Result<std::string> loadKeyContainerName(std::string_view dataRoot);
// Writes the trimmed name and, when given, "\n" and the provider name.
[[nodiscard]] Status saveKeyContainerName(std::string_view dataRoot, std::string_view name, std::string_view provider);

// The key of that container name from the first provider that has it:
// "persisted verify key %q not found" otherwise.
[[nodiscard]] Result<platform::PersistedKey> openPersistedKey(std::string_view containerName);

struct ProvisionedKey {
  platform::PersistedKey key;
  std::string provider;  // empty when an existing key was opened
};
// The existing key, or a new one from the first provider that can make it.
[[nodiscard]] Result<ProvisionedKey> provisionKey(std::string_view containerName);
[[nodiscard]] Result<platform::PersistedKey> createPersistedKey(std::string_view provider,
                                                                std::string_view containerName);
[[nodiscard]] Result<platform::KeyStorageProvider> openProvider(std::string_view name);

// The key's public half as its ECC public blob.
[[nodiscard]] Result<Bytes> exportECCPublicBlob(const platform::PersistedKey& key);
// Replaces the public key file (through ".tmp") and then the fingerprint of
// the data root two levels above it.
[[nodiscard]] Status exportPublicKey(const platform::PersistedKey& key, const std::filesystem::path& pubKeyPath);
[[nodiscard]] Status writePubKeyFingerprint(std::string_view dataRoot, std::span<const std::uint8_t> blob);
// Whether pubkey.sha256 is the fingerprint of `blob`.
[[nodiscard]] Status assertPubKeyFingerprint(std::string_view dataRoot, std::span<const std::uint8_t> blob);
// Repairs a missing or mismatching fingerprint; a public key file that
// belongs to no key we hold is replaced and every cache record dropped.
[[nodiscard]] Status rebindOrValidatePubKey(std::string_view dataRoot, std::string_view containerName);

// pubkey.cer, once its fingerprint checks.
[[nodiscard]] Result<Bytes> loadTrustedPublicKey(std::string_view dataRoot);

// SHA-256 of a payload.
Bytes hashPayload(std::span<const std::uint8_t> payload);
// Signs SHA-256 of the payload with the key: r then s, 64 bytes.
[[nodiscard]] Result<Bytes> signPayload(const platform::PersistedKey& key, std::span<const std::uint8_t> payload);
// Checks a signature with the key inside its provider.
[[nodiscard]] Status verifySignatureWithKey(const platform::PersistedKey& key, std::span<const std::uint8_t> payload,
                                            std::span<const std::uint8_t> signature);
// Checks a signature with an exported public key alone.
[[nodiscard]] Status verifyCacheSignature(std::span<const std::uint8_t> publicBlob,
                                          std::span<const std::uint8_t> payload,
                                          std::span<const std::uint8_t> signature);
[[nodiscard]] Status verifyECDSA(std::span<const std::uint8_t> publicBlob, std::span<const std::uint8_t> signature,
                                 std::span<const std::uint8_t> digest);

// Payload bytes of a text.
inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace rix::common::verifycache
