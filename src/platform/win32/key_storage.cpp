// Key storage on Windows: the CNG key storage providers keep and use the
// keys (the platform provider reaches the TPM); the primitive provider checks
// signatures against an exported public blob.
#include "platform/key_storage.h"

#include <windows.h>

#include <bcrypt.h>
#include <ncrypt.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

using common::errors::Kind;

// An NCrypt provider or key handle, freed when the owner goes.
class NcryptObject {
 public:
  NcryptObject() = default;
  NcryptObject(NcryptObject&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  NcryptObject& operator=(NcryptObject&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  NcryptObject(const NcryptObject&) = delete;
  NcryptObject& operator=(const NcryptObject&) = delete;
  ~NcryptObject() { reset(); }

  NCRYPT_HANDLE get() const { return handle_; }
  // Where a call stores a new handle; the old one is freed first.
  NCRYPT_HANDLE* out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_ != 0) NCryptFreeObject(handle_);
    handle_ = 0;
  }

 private:
  NCRYPT_HANDLE handle_ = 0;
};

struct AlgorithmClose {
  void operator()(void* handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct KeyDestroy {
  void operator()(void* handle) const { BCryptDestroyKey(handle); }
};
using AlgorithmHandle = std::unique_ptr<void, AlgorithmClose>;
using BcryptKeyHandle = std::unique_ptr<void, KeyDestroy>;

// The error of a CNG call that returned `status`, given the thread's error
// as the call left it (cleared before the call).
Error cngError(std::string_view call, std::uint32_t status, DWORD lastError) {
  // Providers often repeat their status as the thread's error; only an
  // error of the system's own is worth keeping as the cause.
  if (lastError == ERROR_SUCCESS || lastError == status) return keyStatusError(call, status);
  const std::error_code ec = win32::error(lastError);
  Error cause = systemError(ec.message(), ec);
  // A missing key stays recognisable whatever the provider said besides.
  if (status == keystatus::kBadKeyset && !common::errors::isNotFound(cause)) {
    cause = Error(cause.message(), Kind::NotFound, ERROR_FILE_NOT_FOUND);
  }
  return keyCallError(call, std::move(cause));
}

// Runs one NCrypt or BCrypt call (a SECURITY_STATUS or an NTSTATUS; 0 is
// success) and names a failure after `name`.
template <typename Call>
Status cngCall(std::string_view name, Call&& call) {
  SetLastError(ERROR_SUCCESS);
  const auto status = static_cast<std::uint32_t>(call());
  const DWORD lastError = GetLastError();
  if (status == 0) return {};
  return std::unexpected(cngError(name, status, lastError));
}

DWORD sizeOf(std::span<const std::uint8_t> bytes) {
  return static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
}

// CNG takes input buffers through non-const pointers without writing them.
PBYTE input(std::span<const std::uint8_t> bytes) {
  return bytes.empty() ? nullptr : const_cast<PBYTE>(bytes.data());
}

PBYTE output(std::span<std::uint8_t> bytes) { return bytes.empty() ? nullptr : bytes.data(); }

}  // namespace

struct PersistedKey::State {
  NcryptObject key;
};

struct KeyStorageProvider::State {
  std::string name;
  NcryptObject provider;
};

PersistedKey::PersistedKey() = default;
PersistedKey::PersistedKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
PersistedKey::PersistedKey(PersistedKey&&) noexcept = default;
PersistedKey& PersistedKey::operator=(PersistedKey&&) noexcept = default;
PersistedKey::~PersistedKey() = default;

void PersistedKey::close() { state_.reset(); }

Result<std::size_t> PersistedKey::exportPublicBlob(std::span<std::uint8_t> buffer) const {
  const std::string_view call = buffer.empty() ? "NCryptExportKey(size)" : "NCryptExportKey";
  if (!state_) return std::unexpected(keyStatusError(call, keystatus::kInvalidParameter));
  DWORD written = 0;
  TRY(cngCall(call, [&] {
    return NCryptExportKey(state_->key.get(), 0, BCRYPT_ECCPUBLIC_BLOB, nullptr, output(buffer), sizeOf(buffer),
                           &written, 0);
  }));
  return written;
}

Result<std::size_t> PersistedKey::signHash(std::span<const std::uint8_t> digest,
                                           std::span<std::uint8_t> signature) const {
  const std::string_view call = signature.empty() ? "NCryptSignHash(size)" : "NCryptSignHash";
  if (!state_) return std::unexpected(keyStatusError(call, keystatus::kInvalidParameter));
  DWORD written = 0;
  TRY(cngCall(call, [&] {
    return NCryptSignHash(state_->key.get(), nullptr, input(digest), sizeOf(digest), output(signature),
                          sizeOf(signature), &written, 0);
  }));
  return written;
}

Status PersistedKey::verifySignature(std::span<const std::uint8_t> digest,
                                     std::span<const std::uint8_t> signature) const {
  if (!state_) return std::unexpected(keyStatusError("NCryptVerifySignature", keystatus::kInvalidParameter));
  return cngCall("NCryptVerifySignature", [&] {
    return NCryptVerifySignature(state_->key.get(), nullptr, input(digest), sizeOf(digest), input(signature),
                                 sizeOf(signature), 0);
  });
}

KeyStorageProvider::KeyStorageProvider(std::unique_ptr<State> state) : state_(std::move(state)) {}
KeyStorageProvider::KeyStorageProvider(KeyStorageProvider&&) noexcept = default;
KeyStorageProvider& KeyStorageProvider::operator=(KeyStorageProvider&&) noexcept = default;
KeyStorageProvider::~KeyStorageProvider() = default;

Result<KeyStorageProvider> KeyStorageProvider::open(std::string_view name) {
  const std::wstring wide = win32::widen(name);
  NcryptObject provider;
  TRY(cngCall(fmt::format("NCryptOpenStorageProvider({})", name),
              [&] { return NCryptOpenStorageProvider(provider.out(), wide.c_str(), 0); }));
  return KeyStorageProvider(std::make_unique<State>(State{std::string(name), std::move(provider)}));
}

const std::string& KeyStorageProvider::name() const { return state_->name; }

// Keys are the current user's (no machine-key flag). A key handle stays
// usable after its provider handle is freed.
Result<PersistedKey> KeyStorageProvider::openKey(std::string_view containerName) const {
  const std::wstring wide = win32::widen(containerName);
  NcryptObject key;
  TRY(cngCall("NCryptOpenKey", [&] { return NCryptOpenKey(state_->provider.get(), key.out(), wide.c_str(), 0, 0); }));
  return PersistedKey(std::make_unique<PersistedKey::State>(PersistedKey::State{std::move(key)}));
}

Result<PersistedKey> KeyStorageProvider::createKey(std::string_view containerName) const {
  const std::wstring wide = win32::widen(containerName);
  NcryptObject key;
  // No overwrite flag: an existing key of that name is kept and the call
  // fails. No properties are set, so the private half stays unexportable
  // under the provider's default policy.
  TRY(cngCall("NCryptCreatePersistedKey", [&] {
    return NCryptCreatePersistedKey(state_->provider.get(), key.out(), BCRYPT_ECDSA_P256_ALGORITHM, wide.c_str(), 0,
                                    0);
  }));
  TRY(cngCall("NCryptFinalizeKey", [&] { return NCryptFinalizeKey(key.get(), 0); }));
  return PersistedKey(std::make_unique<PersistedKey::State>(PersistedKey::State{std::move(key)}));
}

Status verifyWithPublicBlob(std::span<const std::uint8_t> blob, std::span<const std::uint8_t> digest,
                            std::span<const std::uint8_t> signature) {
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  if (Status st = cngCall("BCryptOpenAlgorithmProvider", [&] {
        return BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_ECDSA_P256_ALGORITHM, MS_PRIMITIVE_PROVIDER, 0);
      });
      !st) {
    return st;
  }
  const AlgorithmHandle algorithm(rawAlgorithm);

  BCRYPT_KEY_HANDLE rawKey = nullptr;
  if (Status st = cngCall("BCryptImportKeyPair", [&] {
        return BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &rawKey, input(blob),
                                   sizeOf(blob), 0);
      });
      !st) {
    return st;
  }
  const BcryptKeyHandle key(rawKey);

  return cngCall("BCryptVerifySignature", [&] {
    return BCryptVerifySignature(key.get(), nullptr, input(digest), sizeOf(digest), input(signature),
                                 sizeOf(signature), 0);
  });
}

}  // namespace rix::platform
