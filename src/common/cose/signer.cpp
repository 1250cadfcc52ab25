/*
 * Produces COSE signatures with a private key. checkKeyAlgorithm matches the key to the
 * algorithm's scheme and curve. defaultAlgorithm picks an algorithm from the key alone.
 * signToBeSigned runs the key check first, then signs through OpenSSL's digest-sign calls with RSA
 * padding set per scheme, and rewrites ECDSA's DER output into fixed-width r || s.
 */
#include "common/cose/signer.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <string>

#include "common/cose/algorithms.h"
#include "common/cose/key.h"
#include "common/cose/ossl.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

// Parses the DER signature and writes r and then s, each left-padded with zeros to `width` bytes.
// With width 32, a 31-byte r still yields exactly 64 bytes.
Result<cbor::Bytes> fixedWidth(const cbor::Bytes& der, size_t width) {
  const unsigned char* p = der.data();
  ossl::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return fail(opensslError("unreadable ECDSA signature"));
  cbor::Bytes out(2 * width);
  // BN_bn2binpad returns -1 when a number needs more than `width` bytes, so an oversized value
  // fails instead of being cut short.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), static_cast<int>(width)) < 0 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + width, static_cast<int>(width)) < 0) {
    return fail("ECDSA signature wider than the curve");
  }
  return out;
}

}  // namespace

Status checkKeyAlgorithm(EVP_PKEY* key, int64_t alg) {
  const AlgorithmInfo* info = findAlgorithm(alg);
  // AES-GCM entries are in the algorithm table but cannot sign, so they are refused here together
  // with unknown values.
  if (info == nullptr || info->scheme == Scheme::AESGCM) return failf("unsupported signing algorithm {}", alg);
  if (info->scheme == Scheme::ECDSA) {
    // The EC2 key is built only to learn its curve; if building it fails, that error is returned
    // as is.
    ASSIGN_OR_RETURN(CoseKey ec2, ec2KeyFromPublicKey(key));
    if (ec2.crv != info->curve) {
      return failf("algorithm {} does not fit an EC2 key on curve {}", algorithmName(alg), curveName(*ec2.crv));
    }
    return {};
  }
  // Any other scheme only requires the key to be RSA; the key size is not checked.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return failf("algorithm {} needs an RSA key", algorithmName(alg));
  return {};
}

Result<int64_t> defaultAlgorithm(EVP_PKEY* key) {
  // RSA keys get PS256 whatever their size. EC keys on any curve other than P-256 or P-384 fall
  // through to ES512.
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) return kPS256;
  ASSIGN_OR_RETURN(CoseKey ec2, ec2KeyFromPublicKey(key));
  switch (*ec2.crv) {
    case kCurveP256:
      return kES256;
    case kCurveP384:
      return kES384;
    default:
      return kES512;
  }
}

Result<cbor::Bytes> signToBeSigned(EVP_PKEY* key, int64_t alg, std::span<const uint8_t> toBeSigned) {
  // This check has already refused unknown algorithms, so the findAlgorithm result dereferenced
  // below is not null.
  TRY(checkKeyAlgorithm(key, alg));
  const AlgorithmInfo& info = *findAlgorithm(alg);
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  // EVP_DigestSignInit_ex fills this pointer, and it is freed together with ctx.
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  const std::string digest(info.digest);
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &pctx, digest.c_str(), nullptr, nullptr, key, nullptr) != 1) {
    return fail(opensslError("signing unavailable"));
  }
  if (info.scheme == Scheme::RSAPKCS1 && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
    return fail(opensslError("signing unavailable"));
  }
  // The salt is as long as the digest and MGF1 uses the same digest, which are the parameters
  // rsaVerifier expects.
  if (info.scheme == Scheme::RSAPSS &&
      (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
       EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1 ||
       EVP_PKEY_CTX_set_rsa_mgf1_md_name(pctx, digest.c_str(), nullptr) != 1)) {
    return fail(opensslError("signing unavailable"));
  }
  size_t len = 0;
  // A null buffer asks only for the maximum signature length. The second call signs, and the
  // resize trims the buffer because a DER ECDSA signature can be shorter than that maximum.
  if (EVP_DigestSign(ctx.get(), nullptr, &len, toBeSigned.data(), toBeSigned.size()) != 1) {
    return fail(opensslError("signing failed"));
  }
  cbor::Bytes sig(len);
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, toBeSigned.data(), toBeSigned.size()) != 1) {
    return fail(opensslError("signing failed"));
  }
  sig.resize(len);
  // keyBytes is the width of one coordinate, so each of r and s is padded to it.
  if (info.scheme == Scheme::ECDSA) return fixedWidth(sig, info.keyBytes);
  return sig;
}

}  // namespace rix::common::cose
