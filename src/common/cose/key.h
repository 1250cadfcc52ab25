// COSE_Key (RFC 9052 section 7) with the parameters this package uses.
#pragma once

#include <cstdint>
#include <optional>

#include <openssl/evp.h>

#include "common/cose/cbor.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

struct CoseKey {
  std::optional<int64_t> kty;  // label 1
  cbor::Bytes kid;             // label 2, written when not empty
  std::optional<int64_t> alg;  // label 3
  std::optional<int64_t> crv;  // label -1 of EC2 keys
  cbor::Bytes k;               // label -1 of symmetric keys
  cbor::Bytes x, y;            // labels -2 and -3 of EC2 keys

  // The key as an encoded map of the parameters present.
  cbor::Bytes encode() const;
};

// The EC2 key of an elliptic-curve public key on P-256, P-384 or P-521.
[[nodiscard]] Result<CoseKey> ec2KeyFromPublicKey(EVP_PKEY* pub);

}  // namespace rix::common::cose
