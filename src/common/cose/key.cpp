/*
 * Encodes COSE key parameters as a map and derives an EC2 key from an OpenSSL public key.
 * ec2KeyFromPublicKey reads the curve's group name and maps it to a COSE curve. It then reads each
 * coordinate through coordinate, which pads it to the curve's byte width.
 */
#include "common/cose/key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/cose/algorithms.h"
#include "common/cose/ossl.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

Result<cbor::Bytes> coordinate(EVP_PKEY* pub, const char* param, size_t width) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pub, param, &raw) != 1) return fail(opensslError("unreadable EC public key"));
  ossl::BnPtr bn(raw);
  cbor::Bytes out(width);
  // BN_bn2binpad left-pads with zeros to exactly width bytes and fails when the number needs more,
  // so x and y come out at the curve's fixed length.
  if (BN_bn2binpad(bn.get(), out.data(), static_cast<int>(width)) < 0) return fail("EC coordinate too large");
  return out;
}

}  // namespace

cbor::Bytes CoseKey::encode() const {
  std::vector<std::pair<cbor::Bytes, cbor::Bytes>> entries;
  auto add = [&](int64_t label, cbor::Bytes value) { entries.emplace_back(cbor::encodeInt(label), std::move(value)); };
  // Entries are written in the order 1, 2, 3, -1, -2, -3, each only when present.
  if (kty) add(1, cbor::encodeInt(*kty));
  if (!kid.empty()) add(2, cbor::encodeBytes(kid));
  if (alg) add(3, cbor::encodeInt(*alg));
  // Label -1 serves both crv and k; when both are set, only crv is written.
  if (crv) {
    add(-1, cbor::encodeInt(*crv));
  } else if (!k.empty()) {
    add(-1, cbor::encodeBytes(k));
  }
  if (!x.empty()) add(-2, cbor::encodeBytes(x));
  if (!y.empty()) add(-3, cbor::encodeBytes(y));
  return cbor::encodeMap(entries);
}

Result<CoseKey> ec2KeyFromPublicKey(EVP_PKEY* pub) {
  if (EVP_PKEY_get_base_id(pub) != EVP_PKEY_EC) return fail("not an elliptic-curve key");
  char group[64] = {};
  size_t groupLen = 0;
  if (EVP_PKEY_get_utf8_string_param(pub, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLen) != 1) {
    return fail(opensslError("elliptic-curve key without a named curve"));
  }
  auto curve = curveFromGroupName(std::string_view(group, groupLen));
  if (!curve) return failf("unsupported elliptic curve {}", std::string_view(group, groupLen));
  // Rounded up to whole bytes: a 521-bit key gives (521 + 7) / 8 = 66, and a 256-bit key gives 32.
  size_t width = (EVP_PKEY_get_bits(pub) + 7) / 8;
  CoseKey key;
  key.kty = kKeyTypeEC2;
  key.crv = *curve;
  ASSIGN_OR_RETURN(key.x, coordinate(pub, OSSL_PKEY_PARAM_EC_PUB_X, width));
  ASSIGN_OR_RETURN(key.y, coordinate(pub, OSSL_PKEY_PARAM_EC_PUB_Y, width));
  return key;
}

}  // namespace rix::common::cose
