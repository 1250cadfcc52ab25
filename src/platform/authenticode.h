// Authenticode: the operating system's verdict on the embedded signature of
// an executable file, and the signer certificate of that signature.
//
// On Windows this is WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2
// and the CryptoAPI message functions. Elsewhere it is our own verifier,
// which reaches the same verdict: the PE image hash, the PKCS#7 signer, the
// chain to the trust store that SSL_CERT_FILE / SSL_CERT_DIR select, the
// code-signing usage, timestamps and CRL revocation checking. Refusals carry
// the Windows trust error number as their code and its text as their
// message.
//
// Timestamps: the first timestamp countersignature of the signer (an
// RFC 3161 token or the legacy PKCS#9 form) must be valid when present: its
// signature, its binding to the signer's signature value, and the chain of
// its authority (time-stamping usage, trusted root, valid at the time it
// states). The signer's chain is then judged at that time instead of the
// current one, so a signer certificate that has expired since the file was
// timestamped still counts. An invalid countersignature is refused
// (kTrustECounterSigner), as is an authority that cannot be trusted
// (kTrustETimeStamp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

// WINTRUST_DATA fdwRevocationChecks values.
inline constexpr std::uint32_t kRevokeNone = 0;        // WTD_REVOKE_NONE
inline constexpr std::uint32_t kRevokeWholeChain = 1;  // WTD_REVOKE_WHOLECHAIN
// WINTRUST_DATA dwProvFlags bits.
inline constexpr std::uint32_t kNoPolicyUsageFlag = 0x00000004;      // WTD_NO_POLICY_USAGE_FLAG
inline constexpr std::uint32_t kSaferFlag = 0x00000100;              // WTD_SAFER_FLAG
inline constexpr std::uint32_t kCacheOnlyUrlRetrieval = 0x00001000;  // WTD_CACHE_ONLY_URL_RETRIEVAL

// The revocation inputs of one verification.
//
// With kRevokeWholeChain every certificate below the root of the signer's
// chain, and of a timestamp authority's chain, is checked against a CRL from
// its distribution points; a revoked certificate and a status that cannot be
// determined are both refused. The verifier of this system keeps CRLs in a
// per-user cache (RIX_CRL_CACHE_DIR, else $XDG_CACHE_HOME/rix/crl, else
// ~/.cache/rix/crl) and fetches a missing or outdated one over HTTP. Only
// kCacheOnlyUrlRetrieval keeps it off the network (cached CRLs only);
// kNoPolicyUsageFlag has no bearing on retrieval.
struct TrustParams {
  std::uint32_t revocationChecks = kRevokeNone;
  std::uint32_t providerFlags = kSaferFlag;
  bool operator==(const TrustParams&) const = default;
};

// Windows trust error numbers (HRESULTs) carried by refusals.
inline constexpr std::uint32_t kTrustENoSignature = 0x800B0100;
inline constexpr std::uint32_t kTrustESubjectFormUnknown = 0x800B0003;
inline constexpr std::uint32_t kTrustEBadDigest = 0x80096010;
inline constexpr std::uint32_t kTrustENoSignerCert = 0x80096002;
inline constexpr std::uint32_t kTrustECertSignature = 0x80096004;
inline constexpr std::uint32_t kTrustEBasicConstraints = 0x80096019;
inline constexpr std::uint32_t kTrustESystemError = 0x80096001;
inline constexpr std::uint32_t kTrustECounterSigner = 0x80096003;
inline constexpr std::uint32_t kTrustETimeStamp = 0x80096005;
inline constexpr std::uint32_t kCertEExpired = 0x800B0101;
inline constexpr std::uint32_t kCertECritical = 0x800B0105;
inline constexpr std::uint32_t kCertEUntrustedRoot = 0x800B0109;
inline constexpr std::uint32_t kCertEChaining = 0x800B010A;
inline constexpr std::uint32_t kCertERevoked = 0x800B010C;
inline constexpr std::uint32_t kCertERevocationFailure = 0x800B010E;
inline constexpr std::uint32_t kCertEWrongUsage = 0x800B0110;
inline constexpr std::uint32_t kCryptEHashValue = 0x80091007;
inline constexpr std::uint32_t kCryptEAttributesMissing = 0x8009100F;
inline constexpr std::uint32_t kCryptEFileError = 0x80092003;
inline constexpr std::uint32_t kCryptENoMatch = 0x80092009;
inline constexpr std::uint32_t kCryptEAsn1BadTag = 0x8009310B;
inline constexpr std::uint32_t kNteBadSignature = 0x80090006;
inline constexpr std::uint32_t kNteBadAlgid = 0x80090008;
inline constexpr std::uint32_t kFileNotFound = 0x80070002;  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
inline constexpr std::uint32_t kAccessDenied = 0x80070005;  // HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)

// The Error code of a trust error number (an HRESULT is a signed 32-bit value).
constexpr int trustCode(std::uint32_t hresult) { return static_cast<int>(static_cast<std::int32_t>(hresult)); }

// The system's text of one of the trust error numbers above, fixed so that
// it reads the same whatever the display language; nullptr for others.
const char* trustErrorText(std::uint32_t hresult);

// Verifies the embedded Authenticode signature of `file` at the current
// time. Success means the file is trusted; a refusal carries the trust error
// number (codeOf) and text of the reason.
[[nodiscard]] Status verifyFileTrust(const std::filesystem::path& file, const TrustParams& params);

// The DER encoding of the signer certificate of the file's embedded
// signature: the certificate of the signature's store that matches the
// issuer and serial number of the first signer. Nothing is judged: a
// tampered or untrusted file still gives its certificate. Failures: no
// embedded signature (the lookup's own error), "signer certificate info
// unavailable", "signer certificate not found".
[[nodiscard]] Result<std::vector<std::uint8_t>> signerCertificate(const std::filesystem::path& file);

}  // namespace rix::platform
