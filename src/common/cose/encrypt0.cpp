/*
 * Reads and writes COSE_Encrypt0 messages under one AES-GCM key. Decrypt and DecryptInPlace both
 * run unpack first. It checks the message's shape and headers and builds the additional
 * authenticated data. They then run open, which decrypts and checks the tag; the two differ only
 * in where the plaintext lands. Encrypt builds the same Enc_structure from the protected bytes it
 * encodes and appends the 16-byte tag to the ciphertext. The Sealed value that unpack returns
 * borrows its ciphertext from the caller's message, so the message must stay alive until open
 * returns.
 */
#include "common/cose/encrypt0.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string_view>

#include "common/cose/algorithms.h"
#include "common/cose/fetched.h"
#include "common/cose/ossl.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

constexpr std::string_view kEncrypt0 = "Encrypt0";
// OpenSSL's cipher calls take int lengths.
constexpr size_t kMaxTextBytes = 0x7fff0000;

// Finds a label in either bucket, unprotected first.
const cbor_item_t* findEither(const HeaderMap& prot, const HeaderMap& unprot, int64_t label) {
  // A label present in both buckets is read from the unprotected one, and the duplicate raises no
  // error.
  if (const cbor_item_t* v = unprot.find(label)) return v;
  return prot.find(label);
}

}  // namespace

Result<Aead> Aead::create(const CoseKey& key) {
  // The key length later picks the AES variant that open fetches, through fetchedGcm(key_.size()),
  // so k must equal the algorithm's keyBytes exactly.
  if (key.kty != kKeyTypeSymmetric) return fail("content-encryption key is not a symmetric key");
  if (!key.alg) return fail("content-encryption key has no algorithm");
  const AlgorithmInfo* info = findAlgorithm(*key.alg);
  if (info == nullptr || info->scheme != Scheme::AESGCM) {
    return failf("unsupported content-encryption algorithm {}", algorithmName(*key.alg));
  }
  if (key.k.size() != info->keyBytes) {
    return failf("{} key must be {} bytes, got {}", info->name, info->keyBytes, key.k.size());
  }
  return Aead(*key.alg, key.k);
}

Aead::~Aead() {
  // An empty key has nothing to wipe; otherwise the bytes are overwritten before the vector frees
  // its storage.
  if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
}

Result<Aead::Sealed> Aead::unpack(std::span<const uint8_t> message, std::span<const uint8_t> external) const {
  // The tags are passed over as bytes, as their encodings are fixed.
  if (message.size() >= 2 && message[0] == 0xD8 && message[1] == kTagCWT) message = message.subspan(2);
  // 0xD8 then 61 above is tag 61 written with a one-byte argument. 0xD0 is the one-byte head of
  // tag 16, and 0x83 that of a three-member array. Tag 16 is dropped here only when such an array
  // follows it directly; otherwise splitArray takes the tag off and the check below applies.
  if (message.size() >= 2 && message[0] == 0xD0 && message[1] == 0x83) message = message.subspan(1);

  ASSIGN_OR_RETURN(cbor::RawArray raw, cbor::splitArray(message));
  // With those prefixes gone, any tag still present must be 16; any other tag is refused,
  // including a second tag 61.
  if (raw.tag && *raw.tag != kTagEncrypt0) return failf("unexpected CBOR tag {} on COSE_Encrypt0", *raw.tag);
  if (!raw.items || raw.items->size() != 3) return fail("COSE_Encrypt0 must be an array of three items");
  const auto& items = *raw.items;
  // The protected bucket is kept as the raw bytes received, since the Enc_structure must
  // authenticate exactly those bytes rather than a re-encoding.
  auto protectedBytes = cbor::bytesIn(items[0]);
  if (!protectedBytes) return failf("protected header is a {}, not a byte string", cbor::typeNameOf(items[0]));
  // prot owns the decoded item that protectedHeader borrows from, so it must outlive every lookup
  // below.
  ASSIGN_OR_RETURN(auto prot, decodeProtected(*protectedBytes));
  const HeaderMap& protectedHeader = prot.second;
  ASSIGN_OR_RETURN(cbor::Item unprotectedItem, cbor::decode(items[1]), "unprotected header");
  ASSIGN_OR_RETURN(HeaderMap unprotectedHeader, HeaderMap::fromItem(unprotectedItem.get()), "unprotected header");
  if (cbor::isNull(items[2])) return fail("detached ciphertexts are not supported");
  auto ciphertext = cbor::bytesIn(items[2]);
  if (!ciphertext) return failf("ciphertext is a {}, not a byte string", cbor::typeNameOf(items[2]));

  // The algorithm is checked only when the protected bucket names one. A message without it is
  // decrypted under this key's algorithm, and an algorithm in the unprotected bucket is not looked
  // at.
  if (const cbor_item_t* algItem = protectedHeader.find(kHeaderAlgorithm)) {
    auto alg = cbor::asInt(algItem);
    if (!alg) return failf("algorithm mismatch: message algorithm is a {}", cbor::typeName(algItem));
    if (*alg != alg_) {
      return failf("algorithm mismatch: message {}, key {}", algorithmName(*alg), algorithmName(alg_));
    }
  }

  const cbor_item_t* ivItem = findEither(protectedHeader, unprotectedHeader, kHeaderIV);
  const cbor_item_t* partialIV = findEither(protectedHeader, unprotectedHeader, kHeaderPartialIV);
  if (ivItem != nullptr && partialIV != nullptr) return fail("IV and Partial IV must not both be present");
  if (partialIV != nullptr) return fail("Partial IV needs a base IV, which the key does not have");
  if (ivItem == nullptr) return fail("missing IV");
  auto iv = cbor::asBytes(ivItem);
  if (!iv) return failf("IV is a {}, not a byte string", cbor::typeName(ivItem));
  // This exact length is what lets the copy into the fixed-size sealed.iv below stay in bounds.
  if (iv->size() != kGCMNonceBytes) return failf("IV must be {} bytes, got {}", kGCMNonceBytes, iv->size());

  // The tag is the last 16 bytes, so exactly 16 bytes means an empty plaintext. The upper bound
  // keeps the int casts in open from overflowing.
  if (ciphertext->size() < kGCMTagBytes) return fail("ciphertext is shorter than the authentication tag");
  if (ciphertext->size() > kMaxTextBytes) return fail("ciphertext is too large");
  Aead::Sealed sealed;
  sealed.ciphertext = *ciphertext;
  sealed.aad = encStructure(*protectedBytes, external);
  std::copy(iv->begin(), iv->end(), sealed.iv.begin());
  return sealed;

}

Status Aead::open(const Sealed& sealed, uint8_t* out) const {
  // unpack guarantees at least kGCMTagBytes, so this cannot wrap. For example, 116 bytes hold 100
  // bytes of text followed by the tag.
  const size_t textBytes = sealed.ciphertext.size() - kGCMTagBytes;
  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int finalLen = 0;
  // The expected tag is set before any text is processed. The AAD goes through an update with a
  // null output, which OpenSSL treats as authenticated-only data.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), fetchedGcm(key_.size()), nullptr, key_.data(), sealed.iv.data()) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGCMTagBytes),
                                const_cast<uint8_t*>(sealed.ciphertext.data() + textBytes)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, sealed.aad.data(), static_cast<int>(sealed.aad.size())) == 1;
  // The AAD update stored its length in len. Resetting it means that when there is no text, the
  // final call writes at out and not past it.
  len = 0;
  if (ok && textBytes > 0) {
    ok = EVP_DecryptUpdate(ctx.get(), out, &len, sealed.ciphertext.data(), static_cast<int>(textBytes)) == 1;
  }
  if (!ok) return fail(opensslError("decryption unavailable"));
  // The tag is compared only in the final call, so until that call succeeds `out` holds
  // unauthenticated text.
  if (EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) != 1) {
    // Nothing unauthenticated stays behind.
    if (textBytes > 0) OPENSSL_cleanse(out, textBytes);
    // Called to clear the OpenSSL error queue; its text is discarded, and the caller always sees
    // the same authentication message.
    opensslError("");
    return fail("message authentication failed");
  }
  return {};
}

Result<cbor::Bytes> Aead::Decrypt(std::span<const uint8_t> message, std::span<const uint8_t> external) const {
  ASSIGN_OR_RETURN(Sealed sealed, unpack(message, external));
  cbor::Bytes plaintext(sealed.ciphertext.size() - kGCMTagBytes);
  TRY(open(sealed, plaintext.data()));
  return plaintext;
}

Result<std::span<uint8_t>> Aead::DecryptInPlace(std::span<uint8_t> message, std::span<const uint8_t> external) const {
  ASSIGN_OR_RETURN(Sealed sealed, unpack(message, external));
  // sealed.ciphertext is a const view into message. Its offset from message.data() reaches the
  // same bytes through the writable span, so the plaintext overwrites the ciphertext and the tag
  // after it is left alone.
  uint8_t* at = message.data() + (sealed.ciphertext.data() - message.data());
  TRY(open(sealed, at));
  return std::span<uint8_t>(at, sealed.ciphertext.size() - kGCMTagBytes);
}

Result<cbor::Bytes> Aead::Encrypt(std::span<const uint8_t> plaintext, std::span<const uint8_t> iv,
                                  const HeaderList& protectedHeaders, const HeaderList& unprotectedHeaders,
                                  std::span<const uint8_t> external, bool tagged) const {
  if (iv.size() != kGCMNonceBytes) return failf("IV must be {} bytes, got {}", kGCMNonceBytes, iv.size());
  if (plaintext.size() > kMaxTextBytes) return fail("plaintext is too large");
  // Encoded once so that the bytes authenticated in the AAD are the same bytes written into the
  // message.
  cbor::Bytes prot = encodeProtected(protectedHeaders);
  cbor::Bytes aad = encStructure(prot, external);
  // Room for the text plus the tag. GCM adds no padding, so the final call writes nothing and the
  // tag lands at offset plaintext.size().
  cbor::Bytes ciphertext(plaintext.size() + kGCMTagBytes);
  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int finalLen = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), fetchedGcm(key_.size()), nullptr, key_.data(), iv.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), ciphertext.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), ciphertext.data() + len, &finalLen) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGCMTagBytes),
                                ciphertext.data() + plaintext.size()) == 1;
  if (!ok) return fail(opensslError("encryption failed"));
  // Unlike the protected bucket, the unprotected headers are written as a map and not wrapped in a
  // byte string.
  std::vector<cbor::Bytes> fields = {cbor::encodeBytes(prot), encodeHeaderMap(unprotectedHeaders),
                                     cbor::encodeBytes(ciphertext)};
  cbor::Bytes array = cbor::encodeArray(fields);
  return tagged ? cbor::encodeTag(kTagEncrypt0, array) : array;
}

cbor::Bytes encStructure(std::span<const uint8_t> protectedBytes, std::span<const uint8_t> external) {
  cbor::Bytes out;
  // For example, with no protected headers and no external data this is the array of the text
  // "Encrypt0" and two empty byte strings.
  cbor::appendArrayHead(out, 3);
  cbor::appendTextHead(out, kEncrypt0.size());
  out.insert(out.end(), kEncrypt0.begin(), kEncrypt0.end());
  for (auto field : {protectedBytes, external}) {
    cbor::appendBytesHead(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

}  // namespace rix::common::cose
