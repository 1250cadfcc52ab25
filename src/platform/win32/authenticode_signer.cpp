// Signers of PKCS#7 messages: finding a signer's certificate and checking a
// SignerInfo's attributes and signature. The signature is checked as the
// signature of a certificate-shaped blob over the encoded attributes, which
// lets CryptoAPI verify RSA and ECDSA keys alike.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32/authenticode_internal.h"

namespace rix::platform::win32::authenticode {
namespace {

// The digests a signature may use, with the CNG name that hashes them and
// the DER algorithm identifiers of the certificate signatures they make
// with an RSA or an EC key.
struct Digest {
  const char* oid;
  const wchar_t* cngName;
  // Appended unchanged after the attributes by signedBlob, so each must be one whole DER element;
  // verifySignerInfo picks the RSA or the EC one by the key type of the signer's certificate.
  std::span<const BYTE> rsaSignature;
  std::span<const BYTE> ecdsaSignature;
};

constexpr BYTE kSha1Rsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05, 0x05, 0x00};
constexpr BYTE kSha256Rsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00};
constexpr BYTE kSha384Rsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0c, 0x05, 0x00};
constexpr BYTE kSha512Rsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0d, 0x05, 0x00};
constexpr BYTE kSha1Ecdsa[] = {0x30, 0x09, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x01};
constexpr BYTE kSha256Ecdsa[] = {0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02};
constexpr BYTE kSha384Ecdsa[] = {0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x03};
constexpr BYTE kSha512Ecdsa[] = {0x30, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x04};

// Only these four OIDs pass digestOf; a SignerInfo naming any other digest is refused with
// kNteBadAlgid before its attributes are read.
constexpr Digest kDigests[] = {
    {szOID_OIWSEC_sha1, L"SHA1", kSha1Rsa, kSha1Ecdsa},
    {szOID_NIST_sha256, L"SHA256", kSha256Rsa, kSha256Ecdsa},
    {szOID_NIST_sha384, L"SHA384", kSha384Rsa, kSha384Ecdsa},
    {szOID_NIST_sha512, L"SHA512", kSha512Rsa, kSha512Ecdsa},
};

// Exact string match on the dotted OID; a null OID yields null instead of reaching strcmp.
const Digest* digestOf(const char* oid) {
  if (oid == nullptr) return nullptr;
  for (const Digest& d : kDigests) {
    if (std::strcmp(d.oid, oid) == 0) return &d;
  }
  return nullptr;
}

bool isOid(const char* oid, const char* want) { return oid != nullptr && std::strcmp(oid, want) == 0; }

// Short form below 0x80, else the big-endian length bytes behind 0x80 plus their count. Example:
// 300 is 0x012C, so the loop gives {0x01, 0x2C} and the prefix makes {0x82, 0x01, 0x2C}; 127 gives
// {0x7F} and 0 gives {0x00}.
std::vector<BYTE> derLength(std::size_t length) {
  if (length < 0x80) return {static_cast<BYTE>(length)};
  std::vector<BYTE> out;
  for (std::size_t n = length; n != 0; n >>= 8) out.insert(out.begin(), static_cast<BYTE>(n & 0xff));
  out.insert(out.begin(), static_cast<BYTE>(0x80 | out.size()));
  return out;
}

void append(std::vector<BYTE>& out, std::span<const BYTE> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

std::vector<BYTE> derElement(BYTE tag, std::span<const BYTE> content) {
  std::vector<BYTE> out{tag};
  append(out, derLength(content.size()));
  append(out, content);
  return out;
}

// SEQUENCE { toBeSigned, algorithm, BIT STRING signature }: what
// CryptVerifyCertificateSignatureEx checks against an issuer's key.
std::vector<BYTE> signedBlob(std::span<const BYTE> toBeSigned, std::span<const BYTE> algorithm,
                             std::span<const BYTE> signature) {
  // A BIT STRING's content begins with its count of unused bits, zero here because the signature
  // is whole bytes.
  std::vector<BYTE> bits{0x00};  // no unused bits
  append(bits, signature);
  std::vector<BYTE> body(toBeSigned.begin(), toBeSigned.end());
  append(body, algorithm);
  append(body, derElement(0x03, bits));
  return derElement(0x30, body);
}

// The authenticated attributes of an encoded SignerInfo ([0] IMPLICIT after
// the version, the signer's identifier and the digest algorithm) with the
// SET OF tag they are signed under.
std::optional<std::vector<BYTE>> signedAttributes(std::span<const BYTE> encoded) {
  const auto signerInfo = takeDer(encoded);
  if (!signerInfo || signerInfo->tag != 0x30) return std::nullopt;
  std::span<const BYTE> body = signerInfo->content;
  // Skips the three elements before the attributes without checking their tags; only a malformed
  // element stops it.
  for (int i = 0; i < 3; ++i) {
    if (!takeDer(body)) return std::nullopt;
  }
  const auto attributes = takeDer(body);
  // Without the [0] constructed tag the SignerInfo has no authenticated attributes, so nothing can
  // be verified.
  if (!attributes || attributes->tag != 0xa0) return std::nullopt;
  std::vector<BYTE> out(attributes->whole.begin(), attributes->whole.end());
  // Only the tag changes, so the length and the attributes keep the byte order they were signed
  // in; re-encoding the decoded attributes could reorder them and break the signature.
  out[0] = 0x31;
  return out;
}

}  // namespace

Result<MessageParam> MessageParam::get(HCRYPTMSG msg, DWORD type, DWORD index) {
  DWORD size = 0;
  if (!CryptMsgGetParam(msg, type, index, nullptr, &size)) return refuseLastError();
  if (size == 0) return refuse(ERROR_INVALID_DATA);
  MessageParam param;
  // Rounds the size up to whole max_align_t units so the cast in as() is aligned. Example: 20
  // bytes with a 16-byte max_align_t gives (20 + 15) / 16 = 2 units, 32 bytes.
  param.storage_ = std::make_unique<std::max_align_t[]>((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  param.size_ = size;
  // The second call stores the size actually written, which may be less than the first call's
  // estimate; bytes() then covers only that.
  if (!CryptMsgGetParam(msg, type, index, param.storage_.get(), &param.size_)) return refuseLastError();
  if (param.size_ == 0) return refuse(ERROR_INVALID_DATA);
  return param;
}

CertificatePtr findSigner(HCERTSTORE store, const CERT_NAME_BLOB& issuer, const CRYPT_INTEGER_BLOB& serial) {
  // A null store yields no certificate, so callers may pass a store whose opening failed and fall
  // back to another.
  if (store == nullptr) return nullptr;
  CERT_INFO id{};
  id.Issuer = issuer;
  id.SerialNumber = serial;
  return CertificatePtr(CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &id, nullptr));
}

// Attributes with the OID but no values are skipped, and only the first value of the first usable
// one is returned.
std::optional<std::span<const BYTE>> attributeValue(const CRYPT_ATTRIBUTES& attributes, const char* oid) {
  for (DWORD i = 0; i < attributes.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& a = attributes.rgAttr[i];
    if (!isOid(a.pszObjId, oid) || a.cValue == 0 || a.rgValue == nullptr) continue;
    return std::span<const BYTE>(a.rgValue[0].pbData, a.rgValue[0].cbData);
  }
  return std::nullopt;
}

std::optional<Der> takeDer(std::span<const BYTE>& in) {
  // Low five tag bits all set mean a multi-byte tag, which is refused.
  if (in.size() < 2 || (in[0] & 0x1f) == 0x1f) return std::nullopt;  // no multi-byte tags here
  std::size_t header = 2;
  std::size_t length = in[1];
  if ((length & 0x80) != 0) {
    const std::size_t count = length & 0x7f;
    // Count 0 is the indefinite form; more than 4 length bytes is refused. Example: 30 82 01 2C
    // gives count 2, length 300, header 4.
    if (count == 0 || count > 4 || in.size() < 2 + count) return std::nullopt;  // indefinite or absurd
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[2 + i];
    header += count;
  }
  // Written as a subtraction because header is already known not to exceed in.size(), so no sum
  // can overflow.
  if (length > in.size() - header) return std::nullopt;
  Der d;
  d.tag = in[0];
  d.content = in.subspan(header, length);
  d.whole = in.first(header + length);
  in = in.subspan(d.whole.size());
  return d;
}

Status verifySignerInfo(const CMSG_SIGNER_INFO& signer, std::span<const BYTE> encoded, PCCERT_CONTEXT cert,
                        std::span<const BYTE> contentType, std::span<const BYTE> content) {
  // An empty signature or no digest algorithm counts as no signature at all.
  if (signer.EncryptedHash.cbData == 0 || signer.HashAlgorithm.pszObjId == nullptr) return refuse(kTrustENoSignature);
  const Digest* digest = digestOf(signer.HashAlgorithm.pszObjId);
  if (digest == nullptr || isOid(signer.HashEncryptionAlgorithm.pszObjId, szOID_RSA_SSA_PSS)) {
    return refuse(kNteBadAlgid);
  }

  const CRYPT_ATTRIBUTES& attributes = signer.AuthAttrs;
  // A SignerInfo without authenticated attributes cannot bind the content, so it is refused here.
  if (attributes.cAttr == 0) return refuse(kCryptEAttributesMissing);
  // An empty contentType skips this check; legacy countersignatures pass none. The attribute value
  // is compared as the whole DER of the OID.
  if (!contentType.empty()) {
    const auto type = attributeValue(attributes, szOID_RSA_contentType);
    if (!type || !std::ranges::equal(*type, contentType)) return refuse(kCryptEAttributesMissing);
  }
  auto digestValue = attributeValue(attributes, szOID_RSA_messageDigest);
  if (!digestValue) return refuse(kCryptEAttributesMissing);
  const auto messageDigest = takeDer(*digestValue);
  // The value must be exactly one OCTET STRING; takeDer consumed it, so bytes left after it also
  // refuse.
  if (!messageDigest || messageDigest->tag != 0x04 || !digestValue->empty()) return refuse(kCryptEAttributesMissing);

  // Sized for SHA-512, the longest of the allowed digests.
  BYTE computed[64];
  DWORD computedLength = sizeof(computed);
  if (!CryptHashCertificate2(digest->cngName, 0, nullptr, content.data(), static_cast<DWORD>(content.size()), computed,
                             &computedLength)) {
    return refuse(kTrustESystemError);
  }
  // Compares lengths too, so a shorter stated digest fails even if its bytes are a prefix of the
  // computed one.
  if (!std::ranges::equal(messageDigest->content, std::span<const BYTE>(computed, computedLength))) {
    return refuse(kCryptEHashValue);
  }

  // The signature covers the attributes as encoded, tagged as a SET OF.
  const auto attributesDer = signedAttributes(encoded);
  if (!attributesDer) return refuse(kCryptEAsn1BadTag);

  // The key type of the certificate, not the SignerInfo's own algorithm field, selects the
  // identifier placed in the blob.
  const char* keyType = cert->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId;
  std::span<const BYTE> algorithm;
  if (isOid(keyType, szOID_RSA_RSA)) {
    algorithm = digest->rsaSignature;
  } else if (isOid(keyType, szOID_ECC_PUBLIC_KEY)) {
    algorithm = digest->ecdsaSignature;
  } else {
    return refuse(kNteBadAlgid);
  }
  std::vector<BYTE> blob = signedBlob(*attributesDer, algorithm,
                                      std::span<const BYTE>(signer.EncryptedHash.pbData, signer.EncryptedHash.cbData));
  CRYPT_DATA_BLOB subject{static_cast<DWORD>(blob.size()), blob.data()};
  // CryptoAPI verifies the blob as if it were a certificate issued by `cert`: the algorithm inside
  // the blob and the certificate's public key check the signature over the retagged attributes.
  if (!CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_BLOB, &subject,
                                         CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<PCERT_CONTEXT>(cert), 0,
                                         nullptr)) {
    return refuse(kNteBadSignature);
  }
  return {};
}

}  // namespace rix::platform::win32::authenticode
