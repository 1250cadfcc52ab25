// ECC public blobs, points and raw ECDSA signatures on OpenSSL.
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

#include <algorithm>

#include "platform/posix/key_storage_internal.h"

namespace rix::platform::posix {
namespace {

using common::ossl::Deleter;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

// A P-256 coordinate is 32 bytes. A blob is an 8-byte header (magic, then coordinate size, both
// little-endian) followed by X and Y. A raw signature is r followed by s, each padded to this
// size.
constexpr std::size_t kCoordinateSize = 32;
constexpr std::size_t kBlobHeaderSize = 8;

void putLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The least significant byte comes first, so 32 is written as 20 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The span must hold at least 4 bytes; callers pass first(4) or subspan(4, 4) of a blob whose size
// has already been checked.
std::uint32_t littleEndian32(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

// The point's leading 0x04 is dropped and the header is put in front, so a 65-byte uncompressed
// point becomes 8 + 64 = 72 bytes.
std::vector<std::uint8_t> blobFromPoint(std::span<const std::uint8_t> point) {
  std::vector<std::uint8_t> blob;
  blob.reserve(kEccPublicP256BlobSize);
  putLittleEndian32(blob, kEccPublicP256Magic);
  putLittleEndian32(blob, kCoordinateSize);
  blob.insert(blob.end(), point.begin() + 1, point.end());
  return blob;
}

// A blob with the wrong size, magic or coordinate size yields an empty point, which callers treat
// as no key. Otherwise the 0x04 prefix is restored to give the uncompressed form.
std::vector<std::uint8_t> pointFromBlob(std::span<const std::uint8_t> blob) {
  if (blob.size() != kEccPublicP256BlobSize || littleEndian32(blob.first(4)) != kEccPublicP256Magic ||
      littleEndian32(blob.subspan(4, 4)) != kCoordinateSize) {
    return {};
  }
  std::vector<std::uint8_t> point{0x04};
  point.insert(point.end(), blob.begin() + kBlobHeaderSize, blob.end());
  return point;
}

// The key is built through OSSL_PARAMs that carry the prime256v1 group name and the raw point
// octets. Only a 65-byte point that starts with 0x04 gets this far.
common::ossl::PkeyPtr publicKeyFromPoint(std::span<const std::uint8_t> point) {
  if (point.size() != kEcPointSize || point[0] != 0x04) return nullptr;
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
    return nullptr;
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  common::ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  common::ossl::PkeyPtr key(raw);
  // fromdata takes any octets; a point off the curve is refused here.
  common::ossl::PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

// The first EVP_PKEY_sign call only asks for the DER length; the second call signs. The DER
// ECDSA_SIG is then unpacked into fixed-width r and s, with BN_bn2binpad zero-padding a short
// value, so the result is always 64 bytes.
std::vector<std::uint8_t> signDigest(EVP_PKEY* key, std::span<const std::uint8_t> digest) {
  common::ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  std::size_t length = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
    return {};
  }
  std::vector<std::uint8_t> der(length);
  if (EVP_PKEY_sign(ctx.get(), der.data(), &length, digest.data(), digest.size()) != 1) return {};
  const unsigned char* p = der.data();
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)));
  if (!sig) return {};
  std::vector<std::uint8_t> raw(kEcdsaP256SignatureSize);
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), kCoordinateSize) != kCoordinateSize ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + kCoordinateSize, kCoordinateSize) != kCoordinateSize) {
    return {};
  }
  return raw;
}

// OpenSSL verifies DER signatures, so the raw r and s are rebuilt into an ECDSA_SIG and encoded
// before the check.
bool verifyDigest(EVP_PKEY* key, std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature) {
  if (signature.size() != kEcdsaP256SignatureSize) return false;
  BignumPtr r(BN_bin2bn(signature.data(), kCoordinateSize, nullptr));
  BignumPtr s(BN_bin2bn(signature.data() + kCoordinateSize, kCoordinateSize, nullptr));
  EcdsaSigPtr sig(ECDSA_SIG_new());
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
  (void)r.release();
  (void)s.release();
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  const common::ossl::BytesPtr owner(der);
  if (length <= 0) return false;
  common::ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  const bool ok = EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(length), digest.data(), digest.size()) == 1;
  // A failed verification can leave entries on OpenSSL's error queue; clearing them stops a bad
  // signature from showing up later as the error of some other OpenSSL call.
  ERR_clear_error();
  return ok;
}

}  // namespace rix::platform::posix
