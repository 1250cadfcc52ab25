// Timestamps of an Authenticode signature: a time-stamping authority
// countersigns the signer's signature value, so the signature is known to
// have existed at that time and its chain is judged then, not now. Two forms
// sit among the signer's unsigned attributes: an RFC 3161 token (a
// SignedData over a TSTInfo whose message imprint is the hash of the
// signature value) and the legacy PKCS#9 countersignature (a SignerInfo over
// the signature value, with the time as its signing-time attribute).
#include <openssl/ts.h>

#include <algorithm>
#include <initializer_list>

#include "platform/posix/authenticode_internal.h"

namespace rix::platform::posix::authenticode {
namespace {

// OID content octets: szOID_RFC3161_counterSign and id-ct-TSTInfo.
constexpr std::uint8_t kRfc3161CountersignatureOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                                         0x82, 0x37, 0x03, 0x03, 0x01};
constexpr std::uint8_t kTstInfoOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x10, 0x01, 0x04};

std::unexpected<Error> invalid() { return std::unexpected(trustError(kTrustECounterSigner)); }

std::span<const std::uint8_t> bytesOf(const ASN1_STRING* s) {
  if (s == nullptr || s->data == nullptr || s->length <= 0) return {};
  return {s->data, static_cast<std::size_t>(s->length)};
}

std::optional<std::time_t> timeOf(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return ::timegm(&tm);
}

// The certificate a SignerInfo names, from the first stack that holds it.
X509* certificateOf(const PKCS7_SIGNER_INFO* signer, std::initializer_list<STACK_OF(X509)*> stacks) {
  const PKCS7_ISSUER_AND_SERIAL* id = signer->issuer_and_serial;
  if (id == nullptr) return nullptr;
  for (STACK_OF(X509)* stack : stacks) {
    if (stack == nullptr) continue;
    if (X509* cert = X509_find_by_issuer_and_serial(stack, id->issuer, id->serial)) return cert;
  }
  return nullptr;
}

// The authority and every certificate that came with the signature or the
// token, each with a reference of its own.
Timestamp timestampBy(std::time_t time, X509* authority, std::initializer_list<STACK_OF(X509)*> stacks) {
  Timestamp ts;
  ts.time = time;
  X509_up_ref(authority);
  ts.authority.reset(authority);
  ts.certificates.reset(sk_X509_new_null());
  for (STACK_OF(X509)* stack : stacks) {
    for (int i = 0; ts.certificates && stack != nullptr && i < sk_X509_num(stack); ++i) {
      X509* cert = sk_X509_value(stack, i);
      if (sk_X509_push(ts.certificates.get(), cert) > 0) X509_up_ref(cert);
    }
  }
  return ts;
}

// The DER element an attribute value holds.
std::optional<std::span<const std::uint8_t>> sequenceOf(const ASN1_TYPE* value) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
  return bytesOf(value->value.sequence);
}

Result<Timestamp> readRfc3161(const ASN1_TYPE* value, const EmbeddedSignature& sig) {
  const auto der = sequenceOf(value);
  if (!der) return invalid();
  const unsigned char* p = der->data();
  Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, static_cast<long>(der->size())));
  if (!token || !PKCS7_type_is_signed(token.get()) || token->d.sign == nullptr) return invalid();
  PKCS7_SIGNED* sd = token->d.sign;
  const PKCS7* content = sd->contents;
  if (content == nullptr || !isOid(content->type, kTstInfoOid) || content->d.other == nullptr ||
      content->d.other->type != V_ASN1_OCTET_STRING) {
    return invalid();
  }
  const std::span<const std::uint8_t> tstInfo = bytesOf(content->d.other->value.octet_string);
  const unsigned char* q = tstInfo.data();
  TsTstInfoPtr info(d2i_TS_TST_INFO(nullptr, &q, static_cast<long>(tstInfo.size())));
  if (!info || q != tstInfo.data() + tstInfo.size() || TS_TST_INFO_get_version(info.get()) != 1) {
    return invalid();
  }

  // A token has exactly one signer, the authority.
  if (sd->signer_info == nullptr || sk_PKCS7_SIGNER_INFO_num(sd->signer_info) != 1) return invalid();
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(sd->signer_info, 0);
  STACK_OF(X509)* outer = sig.pkcs7->d.sign->cert;
  X509* authority = certificateOf(signer, {sd->cert, outer});
  if (authority == nullptr || !verifySignerInfo(signer, authority, kTstInfoOid, tstInfo)) return invalid();

  // The imprint binds the token to this signature value and no other.
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
  const EVP_MD* md = algorithm != nullptr ? allowedDigest(OBJ_obj2nid(algorithm->algorithm)) : nullptr;
  if (md == nullptr) return invalid();
  const std::span<const std::uint8_t> signature = bytesOf(sig.signer->enc_digest);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(signature.data(), signature.size(), digest, &length, md, nullptr) != 1) return invalid();
  if (!std::ranges::equal(bytesOf(TS_MSG_IMPRINT_get_msg(imprint)), std::span<const std::uint8_t>(digest, length))) {
    return invalid();
  }

  const auto time = timeOf(TS_TST_INFO_get_time(info.get()));
  if (!time) return invalid();
  return timestampBy(*time, authority, {sd->cert, outer});
}

Result<Timestamp> readLegacy(const ASN1_TYPE* value, const EmbeddedSignature& sig) {
  const auto der = sequenceOf(value);
  if (!der) return invalid();
  const unsigned char* p = der->data();
  Pkcs7SignerInfoPtr countersigner(d2i_PKCS7_SIGNER_INFO(nullptr, &p, static_cast<long>(der->size())));
  if (!countersigner) return invalid();
  // The authority's certificates travel in the signature's own store.
  STACK_OF(X509)* outer = sig.pkcs7->d.sign->cert;
  X509* authority = certificateOf(countersigner.get(), {outer});
  if (authority == nullptr ||
      !verifySignerInfo(countersigner.get(), authority, {}, bytesOf(sig.signer->enc_digest))) {
    return invalid();
  }
  const ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(countersigner.get(), NID_pkcs9_signingTime);
  if (signingTime == nullptr ||
      (signingTime->type != V_ASN1_UTCTIME && signingTime->type != V_ASN1_GENERALIZEDTIME)) {
    return invalid();
  }
  const auto time = timeOf(signingTime->value.asn1_string);
  if (!time) return invalid();
  return timestampBy(*time, authority, {outer});
}

}  // namespace

Result<std::optional<Timestamp>> readTimestamp(const EmbeddedSignature& sig) {
  if (sig.signer == nullptr || sig.signer->enc_digest == nullptr) return std::nullopt;
  STACK_OF(X509_ATTRIBUTE)* attributes = sig.signer->unauth_attr;
  for (int i = 0; attributes != nullptr && i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
    if (isOid(type, kRfc3161CountersignatureOid)) {
      ASSIGN_OR_RETURN(Timestamp ts, readRfc3161(X509_ATTRIBUTE_get0_type(attribute, 0), sig));
      return ts;
    }
    if (OBJ_obj2nid(type) == NID_pkcs9_countersignature) {
      ASSIGN_OR_RETURN(Timestamp ts, readLegacy(X509_ATTRIBUTE_get0_type(attribute, 0), sig));
      return ts;
    }
  }
  return std::nullopt;
}

}  // namespace rix::platform::posix::authenticode
