/*
 * Tests sealing and opening COSE_Encrypt0 messages with a symmetric AES-GCM key wrapper.
 * Aead::create checks the key, Encrypt builds a message from protected and unprotected header
 * lists, an IV and external data, and Decrypt must return the plaintext or fail with a set
 * message. The fixture shares one key, one fixed IV and one external value, so each case changes a
 * single thing. The last test pins the exact bytes of the structure that is authenticated.
 */
#include "common/cose/encrypt0.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/cose/algorithms.h"
#include "support/bytes.h"
#include "support/matchers.h"

namespace rix::common::cose {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using ::rix::testing::bytes;
using Bytes = cbor::Bytes;

// Key of the requested length filled with one repeated byte; varying the length lets KeyChecks
// trigger the size error.
CoseKey symmetricKey(int64_t alg, size_t length) {
  CoseKey key;
  key.kty = kKeyTypeSymmetric;
  key.alg = alg;
  key.k.assign(length, 0x42);
  return key;
}

class Encrypt0Test : public ::testing::Test {
 protected:
  // Dereferenced without a check, because a 32-byte A256GCM key is expected to pass create.
  Aead aead_ = *Aead::create(symmetricKey(kA256GCM, 32));
  const Bytes iv_ = Bytes(12, 0x07);
  const Bytes external_ = bytes("external");

  // Always encrypts with the fixture's IV and external data, whatever the headers claim, so
  // headers naming a different or missing IV still produce a message that only Decrypt judges. On
  // failure the error is recorded and empty bytes are returned.
  Bytes seal(const HeaderList& prot, const HeaderList& unprot, const Bytes& plaintext = bytes("secret"),
             bool tagged = true) {
    auto out = aead_.Encrypt(plaintext, iv_, prot, unprot, external_, tagged);
    EXPECT_THAT(out, Succeeded());
    return out.value_or(Bytes{});
  }
  // The usual layout: the algorithm in the protected headers and the IV in the unprotected ones.
  Bytes standard() { return seal({{kHeaderAlgorithm, cbor::encodeInt(kA256GCM)}}, {{kHeaderIV, cbor::encodeBytes(iv_)}}); }
};

TEST_F(Encrypt0Test, KeyChecks) {
  EXPECT_THAT(Aead::create(symmetricKey(kA256GCM, 31)), FailedWithMessage("A256GCM key must be 32 bytes, got 31"));
  EXPECT_THAT(Aead::create(symmetricKey(kES256, 32)),
              FailedWithMessage("unsupported content-encryption algorithm ES256 (-7)"));
  CoseKey ec = symmetricKey(kA256GCM, 32);
  ec.kty = kKeyTypeEC2;
  EXPECT_THAT(Aead::create(ec), FailedWithMessage("content-encryption key is not a symmetric key"));
  ec.kty = kKeyTypeSymmetric;
  ec.alg.reset();
  EXPECT_THAT(Aead::create(ec), FailedWithMessage("content-encryption key has no algorithm"));
}

TEST_F(Encrypt0Test, OpensEveryTaggingForm) {
  const Bytes tagged = standard();
  // The tagged form starts with a one-byte tag; dropping that byte gives the untagged form, and a
  // two-byte outer tag is then prefixed to each form.
  ASSERT_EQ(tagged[0], 0xd0);
  const Bytes untagged(tagged.begin() + 1, tagged.end());
  Bytes cwt = {0xd8, 0x3d};
  cwt.insert(cwt.end(), tagged.begin(), tagged.end());
  Bytes cwtUntagged = {0xd8, 0x3d};
  cwtUntagged.insert(cwtUntagged.end(), untagged.begin(), untagged.end());
  // All four framings must open to the same plaintext.
  for (const Bytes& message : {tagged, untagged, cwt, cwtUntagged}) {
    EXPECT_EQ(aead_.Decrypt(message, external_), bytes("secret"));
  }
  // IV in the protected bucket, and an empty plaintext.
  Bytes protectedIV = seal({{kHeaderIV, cbor::encodeBytes(iv_)}}, {}, {});
  EXPECT_EQ(aead_.Decrypt(protectedIV, external_), Bytes{});
}

TEST_F(Encrypt0Test, RefusesWhatDoesNotAuthenticateOrFit) {
  const Bytes iv = cbor::encodeBytes(iv_);
  Bytes flipped = standard();
  flipped.back() ^= 0x01;  // in the tag at the end of the ciphertext
  Bytes flippedText = standard();
  // The authentication tag fills the last 16 bytes, so index size minus 17 is the byte just before
  // it; the 15-byte case below is refused for being shorter than that tag.
  flippedText[flippedText.size() - 17] ^= 0x80;  // the last encrypted byte
  const Bytes prot = encodeProtected({{kHeaderAlgorithm, cbor::encodeInt(kA256GCM)}});
  // Builds a tagged Encrypt0 array from raw items, for shapes that seal cannot produce.
  auto message = [&](std::vector<Bytes> items) { return cbor::encodeTag(kTagEncrypt0, cbor::encodeArray(items)); };
  struct Case {
    const char* name;
    Bytes message;
    std::string error;
  } cases[] = {
      {"tag flipped", flipped, "message authentication failed"},
      {"ciphertext flipped", flippedText, "message authentication failed"},
      {"A128GCM in the protected header", seal({{kHeaderAlgorithm, cbor::encodeInt(kA128GCM)}}, {{kHeaderIV, iv}}),
       "algorithm mismatch: message A128GCM (1), key A256GCM (3)"},
      {"algorithm as text", seal({{kHeaderAlgorithm, cbor::encodeText("A256GCM")}}, {{kHeaderIV, iv}}),
       "algorithm mismatch: message algorithm is a string"},
      {"no IV", seal({}, {}), "missing IV"},
      {"partial IV", seal({}, {{kHeaderPartialIV, cbor::encodeBytes(Bytes(4))}}),
       "Partial IV needs a base IV, which the key does not have"},
      {"IV and partial IV", seal({{kHeaderPartialIV, cbor::encodeBytes(Bytes(4))}}, {{kHeaderIV, iv}}),
       "IV and Partial IV must not both be present"},
      {"IV of 16 bytes", seal({}, {{kHeaderIV, cbor::encodeBytes(Bytes(16))}}), "IV must be 12 bytes, got 16"},
      {"IV as text", seal({}, {{kHeaderIV, cbor::encodeText("iv")}}), "IV is a string, not a byte string"},
      {"not CBOR", bytes("plain text"), "unexpected end of CBOR data"},
      {"four items", message({cbor::encodeBytes(prot), cbor::encodeMap({}), cbor::encodeBytes({}), cbor::encodeBytes({})}),
       "COSE_Encrypt0 must be an array of three items"},
      {"other tag", cbor::encodeTag(96, cbor::encodeArray({})), "unexpected CBOR tag 96 on COSE_Encrypt0"},
      {"short ciphertext", message({cbor::encodeBytes(prot), encodeHeaderMap({{kHeaderIV, iv}}), cbor::encodeBytes(Bytes(15))}),
       "ciphertext is shorter than the authentication tag"},
      {"detached", message({cbor::encodeBytes(prot), encodeHeaderMap({{kHeaderIV, iv}}), Bytes{0xf6}}),
       "detached ciphertexts are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(aead_.Decrypt(c.message, external_), FailedWithMessage(c.error));
  }
  // Changing only the external data must fail authentication, so that data is bound into what is
  // authenticated.
  EXPECT_THAT(aead_.Decrypt(standard(), bytes("other external")), FailedWithMessage("message authentication failed"));
  // A key differing in a single bit must also fail authentication instead of returning wrong
  // plaintext.
  auto otherKey = *Aead::create([] {
    CoseKey k = symmetricKey(kA256GCM, 32);
    k.k[0] ^= 1;
    return k;
  }());
  EXPECT_THAT(otherKey.Decrypt(standard(), external_), FailedWithMessage("message authentication failed"));
}

TEST(Enc0Structure, MatchesTheEncodingOfRfc9052) {
  // ["Encrypt0", h'A10103', h'AA']
  const Bytes want = {0x83, 0x68, 'E', 'n', 'c', 'r', 'y', 'p', 't', '0', 0x43, 0xa1, 0x01, 0x03, 0x41, 0xaa};
  // encStructure takes the protected header bytes and the external data, and its output must equal
  // these bytes exactly.
  EXPECT_EQ(encStructure(Bytes{0xa1, 0x01, 0x03}, Bytes{0xaa}), want);
}

}  // namespace
}  // namespace rix::common::cose
