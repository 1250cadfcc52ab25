// Key storage on this system: the PKCS #11 token as the platform provider,
// per-user key files as the software provider, OpenSSL as the primitive
// provider.
#include "platform/key_storage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/posix/key_storage_internal.h"

namespace rix::platform {

// A key holds only the backend's key object; a default-built, moved-from or closed key has null
// state, and each method refuses that state as an invalid parameter.
struct PersistedKey::State {
  std::unique_ptr<posix::KeyObject> key;
};

// The name is kept exactly as passed to open, next to the backend it selected.
struct KeyStorageProvider::State {
  std::string name;
  std::unique_ptr<posix::KeyBackend> backend;
};

PersistedKey::PersistedKey() = default;
PersistedKey::PersistedKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
PersistedKey::PersistedKey(PersistedKey&&) noexcept = default;
PersistedKey& PersistedKey::operator=(PersistedKey&&) noexcept = default;
PersistedKey::~PersistedKey() = default;

// After close, every later call on this key fails as an invalid parameter.
void PersistedKey::close() { state_.reset(); }

// This follows the NCrypt size-query convention: an empty buffer is answered with
// kEccPublicP256BlobSize without touching the key, but only after the null-state check. A
// non-empty buffer shorter than that size fails as too small. Otherwise the backend's uncompressed
// point is packed into a blob and copied to the front of the buffer.
Result<std::size_t> PersistedKey::exportPublicBlob(std::span<std::uint8_t> buffer) const {
  const bool sizeQuery = buffer.empty();
  const std::string_view call = sizeQuery ? "NCryptExportKey(size)" : "NCryptExportKey";
  if (!state_) return std::unexpected(keyStatusError(call, keystatus::kInvalidParameter));
  if (sizeQuery) return kEccPublicP256BlobSize;
  if (buffer.size() < kEccPublicP256BlobSize) return std::unexpected(keyStatusError(call, keystatus::kBufferTooSmall));
  ASSIGN_OR_RETURN(std::vector<std::uint8_t> point, state_->key->publicPoint());
  const std::vector<std::uint8_t> blob = posix::blobFromPoint(point);
  std::ranges::copy(blob, buffer.begin());
  return blob.size();
}

// This uses the same size-query convention as exportPublicBlob, but the digest must be exactly
// kSha256DigestSize bytes even when only the size is asked. The backend's r-then-s signature is
// copied to the front of the buffer, and its length is returned.
Result<std::size_t> PersistedKey::signHash(std::span<const std::uint8_t> digest,
                                           std::span<std::uint8_t> signature) const {
  const bool sizeQuery = signature.empty();
  const std::string_view call = sizeQuery ? "NCryptSignHash(size)" : "NCryptSignHash";
  if (!state_ || digest.size() != kSha256DigestSize) {
    return std::unexpected(keyStatusError(call, keystatus::kInvalidParameter));
  }
  if (sizeQuery) return kEcdsaP256SignatureSize;
  if (signature.size() < kEcdsaP256SignatureSize) {
    return std::unexpected(keyStatusError(call, keystatus::kBufferTooSmall));
  }
  ASSIGN_OR_RETURN(std::vector<std::uint8_t> sig, state_->key->sign(digest));
  std::ranges::copy(sig, signature.begin());
  return sig.size();
}

Status PersistedKey::verifySignature(std::span<const std::uint8_t> digest,
                                     std::span<const std::uint8_t> signature) const {
  // An empty signature is refused here and never reaches the backend.
  if (!state_ || digest.size() != kSha256DigestSize || signature.empty()) {
    return std::unexpected(keyStatusError("NCryptVerifySignature", keystatus::kInvalidParameter));
  }
  return state_->key->verify(digest, signature);
}

KeyStorageProvider::KeyStorageProvider(std::unique_ptr<State> state) : state_(std::move(state)) {}
KeyStorageProvider::KeyStorageProvider(KeyStorageProvider&&) noexcept = default;
KeyStorageProvider& KeyStorageProvider::operator=(KeyStorageProvider&&) noexcept = default;
KeyStorageProvider::~KeyStorageProvider() = default;

// Only kPlatformKeyProvider and kSoftwareKeyProvider are recognised; any other name fails as
// provider not found. Every error names the NCrypt call with the requested name, for example
// "NCryptOpenStorageProvider(x)".
Result<KeyStorageProvider> KeyStorageProvider::open(std::string_view name) {
  const std::string call = fmt::format("NCryptOpenStorageProvider({})", name);
  Result<std::unique_ptr<posix::KeyBackend>> backend =
      name == kPlatformKeyProvider   ? posix::openTokenProvider(call)
      : name == kSoftwareKeyProvider ? posix::openSoftwareProvider(call)
                                     : std::unexpected(keyStatusError(call, keystatus::kProviderNotFound));
  if (!backend) return std::unexpected(backend.error());
  return KeyStorageProvider(std::make_unique<State>(State{std::string(name), std::move(*backend)}));
}

const std::string& KeyStorageProvider::name() const { return state_->name; }

Result<PersistedKey> KeyStorageProvider::openKey(std::string_view containerName) const {
  // Backend failures pass through unchanged, because they are already shaped as NCrypt errors.
  ASSIGN_OR_RETURN(std::unique_ptr<posix::KeyObject> key, state_->backend->openKey(std::string(containerName)));
  return PersistedKey(std::make_unique<PersistedKey::State>(PersistedKey::State{std::move(key)}));
}

Result<PersistedKey> KeyStorageProvider::createKey(std::string_view containerName) const {
  ASSIGN_OR_RETURN(std::unique_ptr<posix::KeyObject> key, state_->backend->createKey(std::string(containerName)));
  return PersistedKey(std::make_unique<PersistedKey::State>(PersistedKey::State{std::move(key)}));
}

// Verifies with no provider at all. The blob must decode to a valid P-256 point, or the import
// fails as an invalid parameter. A digest or signature of the wrong size, or a check that fails,
// is reported as an invalid signature.
Status verifyWithPublicBlob(std::span<const std::uint8_t> blob, std::span<const std::uint8_t> digest,
                            std::span<const std::uint8_t> signature) {
  const std::vector<std::uint8_t> point = posix::pointFromBlob(blob);
  const common::ossl::PkeyPtr key = point.empty() ? nullptr : posix::publicKeyFromPoint(point);
  if (!key) return std::unexpected(keyStatusError("BCryptImportKeyPair", keystatus::kInvalidParameterNt));
  if (digest.size() != kSha256DigestSize || signature.size() != kEcdsaP256SignatureSize ||
      !posix::verifyDigest(key.get(), digest, signature)) {
    return std::unexpected(keyStatusError("BCryptVerifySignature", keystatus::kInvalidSignature));
  }
  return {};
}

}  // namespace rix::platform
