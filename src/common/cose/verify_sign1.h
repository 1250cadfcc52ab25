// Verification of a signed COSE_Sign1 envelope whose signer proves itself
// with an X.509 chain in the envelope's own headers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "common/cose/cbor.h"
#include "common/cose/verifier.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

// The payload of `signedBytes` once the chain validates to a trusted root
// for code signing, the leaf's organisation is on `allowedSigners` (used as
// given), and the signature verifies under the leaf's key with the
// protected algorithm. Checks run in that order; the first failure is the
// error.
[[nodiscard]] Result<cbor::Bytes> VerifySign1(std::span<const uint8_t> signedBytes,
                                              const std::vector<std::string>& allowedSigners);
// VerifySign1 with the payload left where it lies inside `signedBytes`.
[[nodiscard]] Result<std::span<const uint8_t>> VerifySign1InPlace(std::span<const uint8_t> signedBytes,
                                                                  const std::vector<std::string>& allowedSigners);

// The subject's first O value, trimmed; the CN, trimmed, only when the
// subject has no O value at all.
std::string certificateOrganization(X509* certificate);

// An ECDSA verifier (the algorithm must belong to the key's curve) or an
// rsaVerifier for the leaf's public key.
[[nodiscard]] Result<std::unique_ptr<Verifier>> verifierFromCertificate(X509* leaf, int64_t alg);

}  // namespace rix::common::cose
