// The image side of Authenticode: the certificate table, the PKCS#7
// SignedData inside it, the SpcIndirectDataContent that names the image
// digest, the signer's own signature, and the image hash.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>

#include "platform/posix/authenticode_internal.h"

namespace rix::platform::posix::authenticode {
namespace {

namespace pe = common::pe;

// OID content octets.
constexpr std::uint8_t kSpcIndirectDataOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
constexpr std::uint8_t kSpcPeImageDataOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x0f};

// Equal only when both the length and every byte match, so an OID that merely starts with `want`
// does not pass.
bool sameOid(std::span<const std::uint8_t> content, std::span<const std::uint8_t> want) {
  return std::ranges::equal(content, want);
}

// One DER element taken off the front of `in`.
struct Tlv {
  int tag = 0;
  int cls = 0;
  bool constructed = false;
  // The value octets alone, without tag and length.
  std::span<const std::uint8_t> content;
  // Tag, length and value together; its size is how far `in` moves on.
  std::span<const std::uint8_t> whole;
};

// Takes one definite-length element off the front of `in` with ASN1_get_object and moves `in` past
// it; on any failure `in` is left as it was. Example: 30 03 02 01 05 gives a constructed SEQUENCE
// with a 2-byte header, content 02 01 05 and a whole of 5 bytes.
std::optional<Tlv> takeTlv(std::span<const std::uint8_t>& in) {
  if (in.empty()) return std::nullopt;
  const unsigned char* p = in.data();
  long length = 0;
  int tag = 0;
  int cls = 0;
  const int r = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(in.size()));
  // 0x80: error or length past the input; constructed with length bit 1: indefinite (not DER).
  if ((r & 0x80) != 0 || r == (V_ASN1_CONSTRUCTED | 1) || length < 0) return std::nullopt;
  const std::size_t header = static_cast<std::size_t>(p - in.data());
  // A second bound on the declared length against the bytes left after the header, so both
  // subspans below stay inside `in`.
  if (static_cast<unsigned long>(length) > in.size() - header) return std::nullopt;
  Tlv t;
  t.tag = tag;
  t.cls = cls;
  t.constructed = (r & V_ASN1_CONSTRUCTED) != 0;
  t.content = in.subspan(header, static_cast<std::size_t>(length));
  t.whole = in.first(header + static_cast<std::size_t>(length));
  in = in.subspan(t.whole.size());
  return t;
}

// Accepts the next element only as a universal one with `tag` and the right form. On a mismatch
// the element has still been taken off `in`, so callers give up on the whole structure.
std::optional<Tlv> takeUniversal(std::span<const std::uint8_t>& in, int tag) {
  auto t = takeTlv(in);
  if (!t || t->cls != V_ASN1_UNIVERSAL || t->tag != tag) return std::nullopt;
  // In DER only SEQUENCE and SET are constructed here; a constructed string form, which BER
  // allows, is refused.
  const bool wantConstructed = tag == V_ASN1_SEQUENCE || tag == V_ASN1_SET;
  if (t->constructed != wantConstructed) return std::nullopt;
  return t;
}

// Maps the content octets of a digest algorithm OID to the matching one of the four constants; any
// other OID gives null, which readIndirectData reports as a bad algorithm.
const EVP_MD* digestFromOid(std::span<const std::uint8_t> content) {
  static constexpr std::uint8_t kSha1[] = {0x2b, 0x0e, 0x03, 0x02, 0x1a};
  static constexpr std::uint8_t kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  static constexpr std::uint8_t kSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
  static constexpr std::uint8_t kSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};
  if (sameOid(content, kSha1)) return EVP_sha1();
  if (sameOid(content, kSha256)) return EVP_sha256();
  if (sameOid(content, kSha384)) return EVP_sha384();
  if (sameOid(content, kSha512)) return EVP_sha512();
  return nullptr;
}

}  // namespace

// Compares raw content octets, so an OID needs no NID known to OpenSSL to match; a null object or
// null data never matches.
bool isOid(const ASN1_OBJECT* obj, std::span<const std::uint8_t> want) {
  if (obj == nullptr) return false;
  const int length = OBJ_length(obj);
  const unsigned char* data = OBJ_get0_data(obj);
  return data != nullptr && length >= 0 && sameOid({data, static_cast<std::size_t>(length)}, want);
}

// The same four digests as digestFromOid, looked up by NID for SignerInfo algorithms that OpenSSL
// has already decoded.
const EVP_MD* allowedDigest(int nid) {
  switch (nid) {
    case NID_sha1: return EVP_sha1();
    case NID_sha256: return EVP_sha256();
    case NID_sha384: return EVP_sha384();
    case NID_sha512: return EVP_sha512();
    default: return nullptr;
  }
}

Status MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Tests the offset first so that size minus offset cannot wrap. Example: 10 bytes, offset 8, 3
  // wanted: 3 exceeds the 2 left, so the read is refused as a file error.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return refuse(kCryptEFileError);
  // An empty image has no bytes at all, and memcpy takes no null pointer.
  if (out.empty()) return {};
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

Result<EmbeddedSignature> readEmbeddedSignature(const ImageSource& source) {
  const std::uint64_t size = source.size();
  // Only the first kHeaderWindow bytes, or the whole image if it is shorter, are read for the
  // headers; the true size goes along for checks against the file.
  std::vector<std::uint8_t> prefix(static_cast<std::size_t>(std::min<std::uint64_t>(size, pe::kHeaderWindow)));
  TRY(source.read(0, prefix));

  EmbeddedSignature sig;
  auto headers = pe::parseHeaders(prefix, size);
  if (!headers) return refuse(kTrustESubjectFormUnknown);
  sig.headers = std::move(*headers);

  auto table = pe::certificateTable(sig.headers, size);
  // Both a failed lookup and an absent table are reported as no signature.
  if (!table || !*table) return refuse(kTrustENoSignature);
  sig.table = **table;

  // The whole certificate table is held in memory, since the PKCS#7 decode and the trailing-byte
  // check below both work on it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sig.table.length));
  TRY(source.read(sig.table.offset, bytes));
  auto entries = pe::parseCertificateTable(bytes);
  if (!entries) return refuse(kTrustENoSignature);
  // Only the first entry is judged; anything after it only counts as trailing data below.
  const pe::WinCertificate& first = entries->front();
  if (first.revision != pe::kWinCertRevision2 || first.type != pe::kWinCertTypePkcsSignedData) {
    return refuse(kTrustENoSignature);
  }

  const unsigned char* p = first.data.data();
  // d2i_PKCS7 moves `p` past the bytes it consumed, which is how `used` learns the length of the
  // encoding.
  sig.pkcs7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(first.data.size())));
  if (!sig.pkcs7) return refuse(kCryptEAsn1BadTag);
  // Whatever follows the encoding is not covered by any signature; only
  // the zero padding to the next 8-byte boundary belongs there.
  const std::size_t used = 8 + static_cast<std::size_t>(p - first.data.data());
  const std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(bytes).subspan(used);
  // Example: a 1003-byte encoding plus the 8 header bytes of the entry makes `used` 1011; a
  // 1016-byte table leaves 5 zero bytes and passes, a 1024-byte one leaves 13 and is flagged.
  sig.unsignedTrailingData = rest.size() >= 8 || std::ranges::any_of(rest, [](std::uint8_t b) { return b != 0; });

  // Anything other than SignedData is treated as no signature.
  if (!PKCS7_type_is_signed(sig.pkcs7.get()) || sig.pkcs7->d.sign == nullptr) return refuse(kTrustENoSignature);
  PKCS7_SIGNED* sd = sig.pkcs7->d.sign;
  if (sd->signer_info != nullptr && sk_PKCS7_SIGNER_INFO_num(sd->signer_info) > 0) {
    // Only the first SignerInfo is taken as the signer; any others are ignored.
    sig.signer = sk_PKCS7_SIGNER_INFO_value(sd->signer_info, 0);
  }
  if (sig.signer != nullptr && sig.signer->issuer_and_serial != nullptr && sd->cert != nullptr) {
    // Looked up among the certificates embedded in the signature; when absent the field stays null
    // and verifySigner refuses with no signer certificate.
    sig.signerCertificate = X509_find_by_issuer_and_serial(sd->cert, sig.signer->issuer_and_serial->issuer,
                                                           sig.signer->issuer_and_serial->serial);
  }
  return sig;
}

// Walks SpcIndirectDataContent by hand, each level required to hold exactly the expected elements:
// structural faults give a bad tag, a subject other than a PE image an unknown form, an unknown
// digest a bad algorithm.
Result<IndirectData> readIndirectData(const EmbeddedSignature& sig) {
  PKCS7* content = sig.pkcs7->d.sign->contents;
  if (content == nullptr || !isOid(content->type, kSpcIndirectDataOid)) return refuse(kTrustENoSignature);
  const ASN1_TYPE* other = content->d.other;
  if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr) {
    return refuse(kTrustENoSignature);
  }
  const ASN1_STRING* encoded = other->value.sequence;
  std::span<const std::uint8_t> in(encoded->data, static_cast<std::size_t>(encoded->length));

  // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue, messageDigest DigestInfo }
  auto outer = takeUniversal(in, V_ASN1_SEQUENCE);
  // Bytes after the outer SEQUENCE would be signed yet never examined, so they are refused.
  if (!outer || !in.empty()) return refuse(kCryptEAsn1BadTag);
  IndirectData out;
  // verifySignerInfo hashes exactly these content octets and compares them with the message-digest
  // attribute.
  out.content = outer->content;
  std::span<const std::uint8_t> body = outer->content;
  auto data = takeUniversal(body, V_ASN1_SEQUENCE);
  auto digestInfo = takeUniversal(body, V_ASN1_SEQUENCE);
  if (!data || !digestInfo || !body.empty()) return refuse(kCryptEAsn1BadTag);

  std::span<const std::uint8_t> dataBody = data->content;
  auto type = takeUniversal(dataBody, V_ASN1_OBJECT);
  if (!type) return refuse(kCryptEAsn1BadTag);
  // Only the type OID is checked; the value that follows it is not read.
  if (!sameOid(type->content, kSpcPeImageDataOid)) return refuse(kTrustESubjectFormUnknown);

  std::span<const std::uint8_t> infoBody = digestInfo->content;
  auto algorithm = takeUniversal(infoBody, V_ASN1_SEQUENCE);
  auto digest = takeUniversal(infoBody, V_ASN1_OCTET_STRING);
  if (!algorithm || !digest || !infoBody.empty()) return refuse(kCryptEAsn1BadTag);
  std::span<const std::uint8_t> algorithmBody = algorithm->content;
  // Any parameters after the algorithm OID are left unread.
  auto oid = takeUniversal(algorithmBody, V_ASN1_OBJECT);
  if (!oid) return refuse(kCryptEAsn1BadTag);
  out.digest = digestFromOid(oid->content);
  if (out.digest == nullptr) return refuse(kNteBadAlgid);
  // The claimed digest must have the algorithm's size; with SHA-256, a 20-byte value is refused.
  if (digest->content.size() != static_cast<std::size_t>(EVP_MD_get_size(out.digest))) {
    return refuse(kTrustEBadDigest);
  }
  out.imageDigest.assign(digest->content.begin(), digest->content.end());
  return out;
}

Status verifySigner(const EmbeddedSignature& sig, const IndirectData& indirect) {
  // Neither case can be checked further, and each gets its own error.
  if (sig.signer == nullptr) return refuse(kTrustENoSignature);
  if (sig.signerCertificate == nullptr) return refuse(kTrustENoSignerCert);
  return verifySignerInfo(sig.signer, sig.signerCertificate, kSpcIndirectDataOid, indirect.content);
}

// Checks in a fixed order, each failure with its own error: algorithms, presence of authenticated
// attributes, content type, the message digest over `content`, and last the signature over the
// attributes.
Status verifySignerInfo(PKCS7_SIGNER_INFO* si, X509* cert, std::span<const std::uint8_t> contentTypeOid,
                        std::span<const std::uint8_t> content) {
  if (si->digest_alg == nullptr || si->enc_digest == nullptr || si->digest_enc_alg == nullptr) {
    return refuse(kTrustENoSignature);
  }
  const EVP_MD* md = allowedDigest(OBJ_obj2nid(si->digest_alg->algorithm));
  // RSASSA-PSS is refused even when paired with an allowed digest.
  if (md == nullptr || OBJ_obj2nid(si->digest_enc_alg->algorithm) == NID_rsassaPss) return refuse(kNteBadAlgid);

  STACK_OF(X509_ATTRIBUTE)* attributes = si->auth_attr;
  // Authenticated attributes are required; the signature is only ever verified over them.
  if (attributes == nullptr || sk_X509_ATTRIBUTE_num(attributes) == 0) return refuse(kCryptEAttributesMissing);
  // An empty `contentTypeOid` skips the content-type check.
  if (!contentTypeOid.empty()) {
    ASN1_TYPE* contentType = PKCS7_get_signed_attribute(si, NID_pkcs9_contentType);
    if (contentType == nullptr || contentType->type != V_ASN1_OBJECT ||
        !isOid(contentType->value.object, contentTypeOid)) {
      return refuse(kCryptEAttributesMissing);
    }
  }
  ASN1_OCTET_STRING* messageDigest = PKCS7_digest_from_attributes(attributes);
  if (messageDigest == nullptr) return refuse(kCryptEAttributesMissing);

  // For the primary signer the content is that of SpcIndirectDataContent,
  // without its own tag and length.
  unsigned char computed[EVP_MAX_MD_SIZE];
  unsigned int computedLength = 0;
  if (EVP_Digest(content.data(), content.size(), computed, &computedLength, md, nullptr) != 1) {
    return refuse(kTrustESystemError);
  }
  if (static_cast<unsigned int>(messageDigest->length) != computedLength ||
      std::memcmp(messageDigest->data, computed, computedLength) != 0) {
    return refuse(kCryptEHashValue);
  }

  unsigned char* encoded = nullptr;
  // The attributes are stored under an implicit [0] tag but signed as a universal SET;
  // PKCS7_ATTR_VERIFY re-encodes them in that form, keeping the order they arrived in.
  const int encodedLength =
      ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes), &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  if (encodedLength <= 0) return refuse(kCryptEAsn1BadTag);
  const BytesPtr encodedOwner(encoded);
  EVP_PKEY* key = X509_get0_pubkey(cert);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // A missing key or a failed initialisation, such as a key type unusable with `md`, counts as a
  // bad algorithm.
  if (key == nullptr || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1) {
    return refuse(kNteBadAlgid);
  }
  // One-shot verification over the re-encoded attributes; any mismatch is a bad signature.
  if (EVP_DigestVerify(ctx.get(), si->enc_digest->data, static_cast<std::size_t>(si->enc_digest->length), encoded,
                       static_cast<std::size_t>(encodedLength)) != 1) {
    return refuse(kNteBadSignature);
  }
  return {};
}

// Streams every range from pe::authenticodeHashRanges through one digest context, then compares
// the result with the digest the signature names.
Status verifyImageDigest(const ImageSource& source, const EmbeddedSignature& sig, const IndirectData& indirect) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), indirect.digest, nullptr) != 1) return refuse(kTrustESystemError);
  // Chunks small enough to stay in cache between the read and the hash.
  constexpr std::size_t kChunk = 256 * 1024;
  std::vector<std::uint8_t> buffer(kChunk);
  for (const pe::Range& range : pe::authenticodeHashRanges(sig.headers, sig.table, source.size())) {
    std::uint64_t done = 0;
    while (done < range.length) {
      // Example: a 600 KiB range is hashed as 256, 256 and 88 KiB chunks, all through the same
      // buffer.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, range.length - done));
      std::span<std::uint8_t> chunk(buffer.data(), n);
      TRY(source.read(range.offset + done, chunk));
      if (EVP_DigestUpdate(ctx.get(), chunk.data(), n) != 1) return refuse(kTrustESystemError);
      done += n;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return refuse(kTrustESystemError);
  // The lengths are compared first, so memcmp never reads past the claimed digest.
  if (length != indirect.imageDigest.size() || std::memcmp(digest, indirect.imageDigest.data(), length) != 0) {
    return refuse(kTrustEBadDigest);
  }
  return {};
}

}  // namespace rix::platform::posix::authenticode
