// Signature verifiers for COSE_Sign1: ECDSA from an EC2 COSE key, and the
// RSA verifier over a leaf certificate's RSA key.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/cose/cbor.h"
#include "common/cose/key.h"
#include "common/cose/ossl.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

// The to-be-signed bytes in pieces, so that a large payload is read where
// it lies rather than copied behind the Sig_structure's head.
using ToBeSigned = std::span<const std::span<const uint8_t>>;

class Verifier {
 public:
  virtual ~Verifier() = default;
  // The key, with the algorithm it verifies under label 3.
  virtual CoseKey Key() const = 0;
  // Checks `signature` over the to-be-signed bytes (the Sig_structure).
  [[nodiscard]] virtual Status Verify(ToBeSigned toBeSigned, std::span<const uint8_t> signature) const = 0;
};

// An ECDSA verifier for an EC2 key whose algorithm belongs to its curve
// (ES256 with P-256, ES384 with P-384, ES512 with P-521). Signatures are the
// fixed-width r || s of RFC 9053.
[[nodiscard]] Result<std::unique_ptr<Verifier>> newECDSAVerifier(const CoseKey& key);

// Verifies RS256..RS512 (PKCS #1 v1.5) and PS256..PS512 (PSS, salt as long
// as the digest, MGF1 with the same digest) under an RSA public key.
struct rsaVerifier final : Verifier {
  int64_t alg = 0;
  ossl::PkeyPtr pub;

  CoseKey Key() const override;
  [[nodiscard]] Status Verify(ToBeSigned toBeSigned, std::span<const uint8_t> signature) const override;
};

// Accepts only the six RSA algorithms.
[[nodiscard]] Result<std::unique_ptr<Verifier>> newRSAVerifier(EVP_PKEY* pub, int64_t alg);

// The digest of an RSA algorithm.
[[nodiscard]] Result<std::string_view> rsaHash(int64_t alg);
// The pieces of `data`, in order, digested with the named digest.
[[nodiscard]] Result<cbor::Bytes> hashPayload(std::string_view digest, ToBeSigned data);

}  // namespace rix::common::cose
