// Verification with a public key blob, outside any provider, checked
// against keys and signatures OpenSSL makes: the blob's layout and the
// signature's r-then-s form are what another implementation produces.
#include "platform/key_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <array>

#include "common/ossl/owners.h"
#include "support/bytes.h"
#include "support/matchers.h"

namespace rix::platform {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using rix::testing::Bytes;
using rix::testing::digestOf;

// An OpenSSL P-256 key, its public blob and its r||s signatures.
class OpenSslKey {
 public:
  // EVP_PKEY_Q_keygen makes a new P-256 key pair for each instance, so two instances hold
  // different keys.
  OpenSslKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}

  Bytes blob() const {
    // The blob is this 8-byte header followed by X and then Y, each as 32 big-endian bytes, 72
    // bytes in all.
    Bytes out = {0x45, 0x43, 0x53, 0x31, 0x20, 0, 0, 0};  // "ECS1", 32
    for (const char* coordinate : {OSSL_PKEY_PARAM_EC_PUB_X, OSSL_PKEY_PARAM_EC_PUB_Y}) {
      BIGNUM* raw = nullptr;
      EXPECT_EQ(EVP_PKEY_get_bn_param(key_.get(), coordinate, &raw), 1);
      const common::ossl::BnPtr value(raw);
      out.resize(out.size() + 32);
      // BN_bn2binpad pads on the left with zeros, so a coordinate with leading zero bytes still
      // fills exactly 32 bytes.
      BN_bn2binpad(value.get(), out.data() + out.size() - 32, 32);
    }
    return out;
  }

  Bytes sign(const Bytes& digest) const {
    const common::ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    // OpenSSL signs in DER form, and a P-256 DER signature is at most 72 bytes, so 80 is enough
    // room; it is then parsed and written out as r and then s, 32 bytes each.
    std::array<unsigned char, 80> der{};
    std::size_t length = der.size();
    EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), der.data(), &length, digest.data(), digest.size()), 1);
    const unsigned char* p = der.data();
    const common::ossl::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)));
    Bytes out(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32);
    return out;
  }

 private:
  common::ossl::PkeyPtr key_;
};

TEST(PublicBlobVerification, AcceptsAnotherImplementationsSignatureAndNothingElse) {
  const OpenSslKey key, other;
  const Bytes digest = digestOf("payload");
  const Bytes sig = key.sign(digest);
  EXPECT_THAT(verifyWithPublicBlob(key.blob(), digest, sig), Succeeded());

  Bytes flipped = sig;
  // Byte 40 falls in s, so this flips one bit of s.
  flipped[40] ^= 1;
  const Bytes wrongDigest = digestOf("payloaD");
  // Each tuple changes one input against the good signature: the signature, the digest, or the
  // key.
  for (const auto& [blob, d, s] : {std::tuple{key.blob(), digest, flipped}, std::tuple{key.blob(), wrongDigest, sig},
                                   std::tuple{other.blob(), digest, sig}}) {
    EXPECT_THAT(verifyWithPublicBlob(blob, d, s), FailedWithMessage("BCryptVerifySignature failed with status 0xc000a000"));
  }
}

TEST(PublicBlobVerification, RefusesMalformedBlobs) {
  const Bytes digest = digestOf("x");
  // An empty blob, one byte short of 72 bytes, and 72 zero bytes with no valid header are all
  // refused at import.
  for (const Bytes& blob : {Bytes(), Bytes(71, 0), Bytes(72, 0)}) {
    SCOPED_TRACE(blob.size());
    EXPECT_THAT(verifyWithPublicBlob(blob, digest, Bytes(64, 1)),
                FailedWithMessage("BCryptImportKeyPair failed with status 0xc000000d"));
  }
}

TEST(PublicBlobVerification, RefusesAPointOffTheCurveOnImport) {
  // A valid header with every coordinate byte set to 7 gives a point off the curve, which import
  // must refuse before any signature is checked.
  Bytes notOnCurve(72, 7);
  std::copy_n(std::array<std::uint8_t, 8>{0x45, 0x43, 0x53, 0x31, 0x20, 0, 0, 0}.begin(), 8, notOnCurve.begin());
  EXPECT_THAT(verifyWithPublicBlob(notOnCurve, digestOf("x"), Bytes(64, 1)),
              FailedWithMessage("BCryptImportKeyPair failed with status 0xc000000d"));
}

}  // namespace
}  // namespace rix::platform
