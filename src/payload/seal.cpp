/*
 * Builds a worker payload from the inside out. The JavaScript source becomes a CBOR byte string,
 * EncryptWorkerPayload wraps that in a tagged COSE_Encrypt0 under an A256GCM key, and
 * SignWorkerPayload wraps the result in a COSE_Sign1 that carries the certificate chain. Seal runs
 * these steps in that order, and a failure at any step is returned at once and stops the rest.
 */
#include "payload/seal.h"

#include <openssl/rand.h>

#include "common/cose/algorithms.h"
#include "common/cose/encrypt0.h"
#include "common/cose/ossl.h"
#include "common/cose/sign1.h"
#include "common/text/text.h"
#include "payload/key.h"

namespace rix::sync::payload {
namespace {

using common::errors::fail;
using common::text::bytesOf;
namespace cose = common::cose;
namespace cbor = common::cose::cbor;

}  // namespace

// The key's kid comes from kKeyID and its algorithm is fixed to A256GCM, so the key and the
// protected alg header name the same algorithm. An error from Aead::create is returned before any
// IV is drawn.
Result<Bytes> EncryptWorkerPayload(std::span<const uint8_t> plaintext, std::span<const uint8_t> key) {
  cose::CoseKey coseKey;
  coseKey.kty = cose::kKeyTypeSymmetric;
  coseKey.kid.assign(kKeyID.begin(), kKeyID.end());
  coseKey.alg = cose::kA256GCM;
  coseKey.k.assign(key.begin(), key.end());
  ASSIGN_OR_RETURN(cose::Aead aead, cose::Aead::create(coseKey));
  Bytes iv(cose::kGCMNonceBytes);
  // Each payload gets a fresh random nonce, because GCM loses its guarantees when a nonce repeats
  // under one key. If the generator fails, the payload is refused rather than sealed with another
  // IV.
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) return fail("no random IV available");
  // The algorithm sits in the protected header and the IV in the unprotected one. kExternalAAD is
  // authenticated as well, so a reader must supply the same external data.
  return aead.Encrypt(plaintext, iv, {{cose::kHeaderAlgorithm, cbor::encodeInt(cose::kA256GCM)}},
                      {{cose::kHeaderIV, cbor::encodeBytes(iv)}}, bytesOf(kExternalAAD));
}

Result<Bytes> SignWorkerPayload(std::span<const uint8_t> layer2, EVP_PKEY* signKey, const std::vector<Bytes>& chain,
                                const SignOptions& options) {
  // The chain is leaf first. Only its first certificate is parsed, and the signing key must match
  // that certificate's public key.
  if (chain.empty()) return fail("no signing certificate");
  const unsigned char* der = chain.front().data();
  common::ossl::X509Ptr leaf(d2i_X509(nullptr, &der, static_cast<long>(chain.front().size())));
  if (!leaf) return fail("unreadable signing certificate");
  if (EVP_PKEY_eq(X509_get0_pubkey(leaf.get()), signKey) != 1) {
    return fail("the signing key does not belong to the first certificate of the chain");
  }
  std::vector<Bytes> certificates;
  for (const Bytes& certificate : chain) certificates.push_back(cbor::encodeBytes(certificate));
  cose::Sign1Headers headers;
  headers.protectedHeaders.emplace_back(cose::kHeaderAlgorithm, cbor::encodeInt(options.alg));
  // issuedAt is written only when set, under the label kHeaderPartialIV.
  if (options.issuedAt) headers.protectedHeaders.emplace_back(cose::kHeaderPartialIV, cbor::encodeInt(*options.issuedAt));
  // In the protected header the chain is covered by the signature. In the unprotected header it
  // sits outside what is signed.
  auto& chainHeader = options.chainInProtected ? headers.protectedHeaders : headers.unprotectedHeaders;
  chainHeader.emplace_back(cose::kHeaderX5Chain, cbor::encodeArray(certificates));
  return cose::writeSign1(layer2, signKey, options.alg, headers);
}

Result<Bytes> Seal(std::string_view source, std::span<const uint8_t> key, EVP_PKEY* signKey,
                   const std::vector<Bytes>& chain, const SignOptions& options) {
  // Empty source is refused before any encryption takes place.
  if (source.empty()) return fail("JavaScript source is empty");
  // The plaintext of layer 2 is the CBOR encoding of the source bytes, not the raw text.
  ASSIGN_OR_RETURN(Bytes layer2, EncryptWorkerPayload(cbor::encodeBytes(bytesOf(source)), key));
  return SignWorkerPayload(layer2, signKey, chain, options);
}

}  // namespace rix::sync::payload
