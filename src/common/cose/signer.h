// COSE signatures made with a private key, for the tools and tests that
// write signed messages. The verifying side never needs these.
#pragma once

#include <cstdint>
#include <span>

#include <openssl/evp.h>

#include "common/cose/cbor.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

// Whether `key` can sign under `alg`: ECDSA algorithms need a key on their
// curve, RSA algorithms an RSA key.
[[nodiscard]] Status checkKeyAlgorithm(EVP_PKEY* key, int64_t alg);
// The usual algorithm of a key: ES256, ES384 or ES512 by curve; PS256 for RSA.
[[nodiscard]] Result<int64_t> defaultAlgorithm(EVP_PKEY* key);
// The COSE signature (ECDSA as fixed-width r || s) over `toBeSigned`.
[[nodiscard]] Result<cbor::Bytes> signToBeSigned(EVP_PKEY* key, int64_t alg, std::span<const uint8_t> toBeSigned);

}  // namespace rix::common::cose
