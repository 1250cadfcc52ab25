/*
 * Builds and runs COSE signature verifiers. newECDSAVerifier checks an EC2 key's curve, algorithm
 * and coordinate sizes before making an OpenSSL key. The ECDSA verifier re-encodes r || s as DER
 * and streams the to-be-signed pieces through EVP_DigestVerify. The RSA verifier instead digests
 * the pieces with hashPayload and checks that digest with EVP_PKEY_verify, choosing the padding by
 * scheme. A signature that does not match yields verificationError.
 */
#include "common/cose/verifier.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <string>

#include "common/cose/algorithms.h"
#include "common/cose/fetched.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

// A single error value for every mismatching signature; the RSA path wraps it with the scheme's
// name.
Error verificationError() { return Error("verification error"); }

// A digest that cannot be fetched becomes the error "hash function unavailable".
Result<const EVP_MD*> fetchDigest(std::string_view name) {
  const EVP_MD* md = fetchedDigest(name);
  if (md == nullptr) {
    opensslError("");
    return fail("hash function unavailable");
  }
  return md;
}

class ecdsaVerifier final : public Verifier {
 public:
  ecdsaVerifier(CoseKey key, ossl::PkeyPtr pub, const AlgorithmInfo& alg)
      : key_(std::move(key)), pub_(std::move(pub)), alg_(alg) {}

  CoseKey Key() const override { return key_; }

  // Only the exact fixed width is accepted. For ES256, keyBytes is 32, so the signature must be 64
  // bytes.
  Status Verify(ToBeSigned toBeSigned, std::span<const uint8_t> signature) const override {
    const size_t width = alg_.keyBytes;
    if (signature.size() != 2 * width) {
      return failf("invalid ECDSA signature length {}, want {}", signature.size(), 2 * width);
    }
    ossl::EcdsaSigPtr sig(ECDSA_SIG_new());
    // BN_bin2bn reads big-endian bytes, so the zero padding at the front of r or s changes
    // nothing.
    ossl::BnPtr r(BN_bin2bn(signature.data(), static_cast<int>(width), nullptr));
    ossl::BnPtr s(BN_bin2bn(signature.data() + width, static_cast<int>(width), nullptr));
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. The releases therefore come
    // after the check: releasing earlier would leak them on failure, and not releasing would free
    // them twice.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
      return fail(opensslError("out of memory"));
    }
    r.release();
    s.release();
    unsigned char* der = nullptr;
    int derLen = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLen <= 0) return fail(opensslError("unencodable ECDSA signature"));
    ossl::BytesPtr derOwner(der);
    ASSIGN_OR_RETURN(const EVP_MD* md, fetchDigest(alg_.digest));
    ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    // The fetched digest is passed by name, so an unavailable digest fails earlier, in
    // fetchDigest, with its own message.
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, EVP_MD_get0_name(md), nullptr, nullptr,
                                        pub_.get(), nullptr) != 1) {
      return fail(opensslError("ECDSA verification unavailable"));
    }
    // Feeding the pieces in order digests their concatenation, so the Sig_structure head and an
    // in-place payload never need to be joined.
    for (std::span<const uint8_t> piece : toBeSigned) {
      if (EVP_DigestVerifyUpdate(ctx.get(), piece.data(), piece.size()) != 1) {
        return fail(opensslError("ECDSA verification unavailable"));
      }
    }
    // A well-formed but wrong signature ends here just like a malformed one.
    if (EVP_DigestVerifyFinal(ctx.get(), der, static_cast<size_t>(derLen)) != 1) {
      opensslError("");
      return fail(verificationError());
    }
    return {};
  }

 private:
  CoseKey key_;
  ossl::PkeyPtr pub_;
  // Held by reference, so the AlgorithmInfo passed to the constructor must outlive the verifier.
  const AlgorithmInfo& alg_;
};

// Builds the SEC1 uncompressed point 0x04 || x || y (65 bytes for P-256) and imports it under the
// curve's group name. Every import failure is reported as an invalid key.
Result<ossl::PkeyPtr> ecPublicKey(int64_t curve, const cbor::Bytes& x, const cbor::Bytes& y) {
  std::string group(curveGroupName(curve));
  cbor::Bytes point;
  point.reserve(1 + x.size() + y.size());
  point.push_back(0x04);  // uncompressed
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  // A length of 0 for the UTF-8 string lets OpenSSL take the length of the NUL-terminated group
  // name.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    return fail("invalid EC2 key: " + opensslError("point not on the curve"));
  }
  return ossl::PkeyPtr(raw);
}

}  // namespace

Result<std::unique_ptr<Verifier>> newECDSAVerifier(const CoseKey& key) {
  if (key.kty != kKeyTypeEC2) return fail("ECDSA needs an EC2 key");
  // An empty group name marks a curve this code has no OpenSSL group for.
  if (!key.crv || curveGroupName(*key.crv).empty()) {
    return failf("unsupported elliptic curve {}", key.crv ? curveName(*key.crv) : std::string("(none)"));
  }
  if (!key.alg) return fail("EC2 key without an algorithm");
  const AlgorithmInfo* alg = findAlgorithm(*key.alg);
  // The algorithm must belong to the key's curve; ES384 on a P-256 key, for example, is refused.
  if (alg == nullptr || alg->scheme != Scheme::ECDSA || alg->curve != *key.crv) {
    return failf("algorithm {} does not fit an EC2 key on curve {}", algorithmName(*key.alg), curveName(*key.crv));
  }
  // Coordinates must be exactly keyBytes long; shorter encodings without their leading zeros are
  // not padded.
  if (key.x.size() != alg->keyBytes || key.y.size() != alg->keyBytes) {
    return failf("invalid EC2 key: coordinates must be {} bytes", alg->keyBytes);
  }
  ASSIGN_OR_RETURN(ossl::PkeyPtr pub, ecPublicKey(*key.crv, key.x, key.y));
  return std::make_unique<ecdsaVerifier>(key, std::move(pub), *alg);
}

// The reported key carries only the key type and algorithm, not the RSA modulus or exponent.
CoseKey rsaVerifier::Key() const {
  CoseKey key;
  key.kty = kKeyTypeRSA;
  key.alg = alg;
  return key;
}

Status rsaVerifier::Verify(ToBeSigned toBeSigned, std::span<const uint8_t> signature) const {
  ASSIGN_OR_RETURN(std::string_view digestName, rsaHash(alg));
  // The digest is computed here over all pieces. set_signature_md below tells OpenSSL which digest
  // it is, which PKCS #1 v1.5 needs for its DigestInfo and PSS for its encoding.
  ASSIGN_OR_RETURN(cbor::Bytes digest, hashPayload(digestName, toBeSigned));
  ASSIGN_OR_RETURN(const EVP_MD* md, fetchDigest(digestName));
  const Scheme scheme = findAlgorithm(alg)->scheme;
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) {
    return fail(opensslError("RSA verification unavailable"));
  }
  const char* context = nullptr;
  if (scheme == Scheme::RSAPKCS1) {
    context = "invalid RSA PKCS1v1.5 signature";
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
      return fail(opensslError("RSA verification unavailable"));
    }
  } else if (scheme == Scheme::RSAPSS) {
    context = "invalid RSA-PSS signature";
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) != 1) {
      return fail(opensslError("RSA verification unavailable"));
    }
  } else {
    // Any scheme other than the two RSA ones is refused before verifying.
    return failf("unsupported RSA COSE algorithm {}", alg);
  }
  // The context string names the scheme, so the error reads as an invalid PKCS1v1.5 or PSS
  // signature.
  if (EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) != 1) {
    opensslError("");
    return fail(errors::wrap(context, verificationError()));
  }
  return {};
}

Result<std::unique_ptr<Verifier>> newRSAVerifier(EVP_PKEY* pub, int64_t alg) {
  const AlgorithmInfo* info = findAlgorithm(alg);
  // Refused here rather than in Verify, so a verifier is never created for a non-RSA algorithm.
  if (info == nullptr || (info->scheme != Scheme::RSAPKCS1 && info->scheme != Scheme::RSAPSS)) {
    return failf("unsupported RSA COSE algorithm {}", alg);
  }
  auto v = std::make_unique<rsaVerifier>();
  v->alg = alg;
  v->pub = shareKey(pub);
  return v;
}

// Each digest size maps its PKCS #1 and PSS variants to the same OpenSSL digest name.
Result<std::string_view> rsaHash(int64_t alg) {
  switch (alg) {
    case kRS256:
    case kPS256:
      return std::string_view("SHA256");
    case kRS384:
    case kPS384:
      return std::string_view("SHA384");
    case kRS512:
    case kPS512:
      return std::string_view("SHA512");
    default:
      return failf("unsupported RSA COSE algorithm {}", alg);
  }
}

Result<cbor::Bytes> hashPayload(std::string_view digest, ToBeSigned data) {
  ASSIGN_OR_RETURN(const EVP_MD* md, fetchDigest(digest));
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  // The buffer starts at the digest's declared size and is then trimmed to the length that
  // EVP_DigestFinal_ex reports.
  cbor::Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  // Once ok is false, the && short-circuits, so no further updates run, and the single check below
  // reports the failure.
  for (std::span<const uint8_t> piece : data) ok = ok && EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) return fail(opensslError("hash function unavailable"));
  out.resize(len);
  return out;
}

}  // namespace rix::common::cose
