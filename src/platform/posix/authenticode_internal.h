// Pieces of this system's Authenticode verifier (platform/authenticode.h),
// split so that the parser can be fuzzed over bytes in memory.
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/errors/errors.h"
#include "common/ossl/owners.h"
#include "common/pe/pe.h"
#include "platform/authenticode.h"

namespace rix::platform::posix::authenticode {

// One owner type per OpenSSL object.
using common::ossl::BioPtr;
using common::ossl::BytesPtr;
using common::ossl::CrlDistPointsPtr;
using common::ossl::Deleter;
using common::ossl::IssuingDistPointPtr;
using common::ossl::MdCtxPtr;
using common::ossl::Pkcs7Ptr;
using common::ossl::Pkcs7SignerInfoPtr;
using common::ossl::StoreCtxPtr;
using common::ossl::StorePtr;
using common::ossl::TsTstInfoPtr;
using common::ossl::X509CrlPtr;
using common::ossl::X509Ptr;
using common::ossl::X509StackPtr;

// An Error with the Windows text of a trust error number, and the number as
// its code.
Error trustError(std::uint32_t hresult);
inline std::unexpected<Error> refuse(std::uint32_t hresult) { return std::unexpected(trustError(hresult)); }

// Where the bytes of an image come from.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; the range lies within size().
  [[nodiscard]] virtual Status read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemorySource final : public ImageSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The primary embedded signature of an image, as far as it could be read.
struct EmbeddedSignature {
  common::pe::Headers headers;
  common::pe::Range table;
  Pkcs7Ptr pkcs7;
  PKCS7_SIGNER_INFO* signer = nullptr;  // first signer; owned by pkcs7; may be null
  X509* signerCertificate = nullptr;   // by issuer and serial; owned by pkcs7; may be null
  // Bytes of the certificate table that the signature does not account for
  // (beyond the PKCS#7 encoding and its zero padding to 8 bytes).
  bool unsignedTrailingData = false;
};

// Reads the headers, the certificate table and the PKCS#7 SignedData.
// Failures carry trust error numbers: not a PE image, no signature, a
// malformed table or signature.
[[nodiscard]] Result<EmbeddedSignature> readEmbeddedSignature(const ImageSource& source);

// What the SpcIndirectDataContent of a signature claims about the image.
struct IndirectData {
  const EVP_MD* digest = nullptr;  // SHA-1, SHA-256, SHA-384 or SHA-512
  std::vector<std::uint8_t> imageDigest;
  std::span<const std::uint8_t> content;  // content octets of the SEQUENCE; points into the signature
};
[[nodiscard]] Result<IndirectData> readIndirectData(const EmbeddedSignature& sig);

// The digests a signature may use (SHA-1, SHA-256, SHA-384, SHA-512), by
// NID; null for any other.
const EVP_MD* allowedDigest(int nid);
// Whether `obj` is the object identifier whose content octets are `want`.
bool isOid(const ASN1_OBJECT* obj, std::span<const std::uint8_t> want);

// Checks one SignerInfo over `content`: an allowed digest, the
// message-digest attribute, the content-type attribute when `contentType`
// names one (content octets of its OID), and the signature over the
// attributes with the key of `cert`.
[[nodiscard]] Status verifySignerInfo(PKCS7_SIGNER_INFO* signer, X509* cert,
                                      std::span<const std::uint8_t> contentType,
                                      std::span<const std::uint8_t> content);

// Checks the first signer: its content-type and message-digest attributes
// and its signature over them with the signer certificate's key.
[[nodiscard]] Status verifySigner(const EmbeddedSignature& sig, const IndirectData& indirect);

// A countersignature of a time-stamping authority: the first signer's
// signature existed at `time`.
struct Timestamp {
  std::time_t time = 0;
  X509Ptr authority;           // the certificate that signed the timestamp
  X509StackPtr certificates;   // what the authority's chain may be built from
};

// The first timestamp of the first signer, an RFC 3161 token or a legacy
// PKCS#9 countersignature among its unsigned attributes, with its own
// signature and its binding to the signer's signature checked; nullopt
// when the signer has none. An invalid one is refused with
// TRUST_E_COUNTER_SIGNER: a broken timestamp vouches for nothing.
[[nodiscard]] Result<std::optional<Timestamp>> readTimestamp(const EmbeddedSignature& sig);

// Hashes the image as Authenticode does (streamed, one pass) and compares it
// with the signed digest.
[[nodiscard]] Status verifyImageDigest(const ImageSource& source, const EmbeddedSignature& sig,
                                       const IndirectData& indirect);

// Builds and judges the chain of the signer certificate for code signing
// at `at` (the time of a verified timestamp) or else the current time, with
// revocation per `params`.
[[nodiscard]] Status verifyChain(const EmbeddedSignature& sig, std::optional<std::time_t> at,
                                 const TrustParams& params);

// Builds and judges the chain of a timestamp's authority for time stamping
// at the time it vouches for, with revocation per `params`. Faults other
// than revocation are TRUST_E_TIME_STAMP.
[[nodiscard]] Status verifyTimestampChain(const Timestamp& timestamp, const TrustParams& params);

// Revocation of a verified chain (leaf first, trust anchor last): every
// certificate below the anchor needs a current CRL from its issuer.
enum class CrlRetrieval { Online, CacheOnly };
[[nodiscard]] Status checkRevocation(STACK_OF(X509) * chain, CrlRetrieval retrieval);

}  // namespace rix::platform::posix::authenticode
