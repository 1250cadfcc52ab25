// Pieces of the Windows side of platform/authenticode.h. WinVerifyTrust
// gives the verdict; the signature's signer, its timestamp and the chains
// are then read again through CryptoAPI and judged for code signing, so a
// trust provider that is lenient about roots or usages cannot pass a file
// that this system's own rules refuse.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/errors/errors.h"
#include "platform/authenticode.h"

namespace rix::platform::win32::authenticode {

inline constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Owners of CryptoAPI objects, released on every way out.
struct StoreClose {
  void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }
};
struct MessageClose {
  void operator()(HCRYPTMSG msg) const noexcept { CryptMsgClose(msg); }
};
struct CertificateFree {
  void operator()(PCCERT_CONTEXT cert) const noexcept { CertFreeCertificateContext(cert); }
};
struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const noexcept { CertFreeCertificateChain(chain); }
};
struct LocalMemoryFree {
  void operator()(void* p) const noexcept { LocalFree(p); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;
using MessagePtr = std::unique_ptr<void, MessageClose>;
using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalMemoryFree>;

// The one translation of native error numbers (Win32 errors, HRESULTs)
// into refusals: the trust error number this system reports for it as the
// code, and the Windows text of that number as the message.
Error trustError(std::uint32_t native);
inline std::unexpected<Error> refuse(std::uint32_t native) { return std::unexpected(trustError(native)); }
// The refusal of the calling thread's last failed CryptoAPI call.
std::unexpected<Error> refuseLastError();

// A parameter of a message, in storage aligned for the structure it holds.
class MessageParam {
 public:
  template <typename T>
  const T* as() const {
    return size_ >= sizeof(T) ? reinterpret_cast<const T*>(storage_.get()) : nullptr;
  }
  std::span<const BYTE> bytes() const { return {reinterpret_cast<const BYTE*>(storage_.get()), size_}; }

  // CryptMsgGetParam, first for the size, then for the data; a failure is
  // that of the call, an empty parameter is ERROR_INVALID_DATA.
  [[nodiscard]] static Result<MessageParam> get(HCRYPTMSG msg, DWORD type, DWORD index);

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
  DWORD size_ = 0;
};

// A decoded CryptoAPI structure (CryptDecodeObjectEx with its own
// allocation); null when the bytes do not decode.
template <typename T>
LocalPtr<T> decode(LPCSTR type, std::span<const BYTE> der) {
  void* out = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(kEncoding, type, der.data(), static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &out, &size)) {
    return nullptr;
  }
  return LocalPtr<T>(static_cast<T*>(out));
}

// The certificate of `store` that a signer names by issuer and serial.
CertificatePtr findSigner(HCERTSTORE store, const CERT_NAME_BLOB& issuer, const CRYPT_INTEGER_BLOB& serial);

// The first value of the attribute `oid`, if present.
std::optional<std::span<const BYTE>> attributeValue(const CRYPT_ATTRIBUTES& attributes, const char* oid);

// One DER element taken off the front of `in` (definite lengths only).
struct Der {
  BYTE tag = 0;
  std::span<const BYTE> content;
  std::span<const BYTE> whole;
};
std::optional<Der> takeDer(std::span<const BYTE>& in);

// Checks a SignerInfo (decoded, and `encoded` as it came) over `content`
// as a signer of it: an allowed digest (SHA-1, SHA-256, SHA-384, SHA-512),
// the content-type attribute when `contentType` names one (its DER
// encoding), the message-digest attribute and the signature over the
// attributes, as encoded, with the key of `cert`.
[[nodiscard]] Status verifySignerInfo(const CMSG_SIGNER_INFO& signer, std::span<const BYTE> encoded,
                                      PCCERT_CONTEXT cert, std::span<const BYTE> contentType,
                                      std::span<const BYTE> content);

// Refuses an image whose certificate table holds bytes after the signature
// other than its padding (TRUST_E_BAD_DIGEST). Subjects that are not
// images pass.
[[nodiscard]] Status checkCertificateTable(const std::wstring& path);

// A countersignature of a time-stamping authority: the signer's signature
// existed at `time`.
struct Timestamp {
  FILETIME time{};
  CertificatePtr authority;
  StorePtr certificates;  // what the authority's chain may be built from
};

// The first timestamp among the unsigned attributes of `signer` (an
// RFC 3161 token or a legacy PKCS#9 countersignature), its signature and its
// binding to the signer's signature checked; nullopt when there is none.
// An invalid one is TRUST_E_COUNTER_SIGNER.
[[nodiscard]] Result<std::optional<Timestamp>> readTimestamp(const CMSG_SIGNER_INFO& signer, HCERTSTORE signatureStore);

// The chain of the signer certificate for code signing, built with the
// signature's certificates, judged at `at` (a verified timestamp) or else
// now, with revocation per `params`.
[[nodiscard]] Status verifySignerChain(PCCERT_CONTEXT signer, HCERTSTORE extra, const FILETIME* at,
                                       const TrustParams& params);

// The chain of a timestamp's authority for time stamping at the time it
// states. Faults other than revocation are TRUST_E_TIME_STAMP.
[[nodiscard]] Status verifyTimestampChain(const Timestamp& timestamp, const TrustParams& params);

}  // namespace rix::platform::win32::authenticode
