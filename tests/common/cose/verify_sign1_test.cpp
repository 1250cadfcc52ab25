/*
 * Tests verification of COSE_Sign1 envelopes that carry an X.509 certificate chain. Messages are
 * built with writeSign1 from test signing keys, then VerifySign1 must return the payload or fail
 * with a stated message. Signers are loaded once per name and reused, and before each test the
 * fixture points the trust store at the test root through environment variables. Cases cover each
 * supported algorithm, tagging, where the chain may sit, chain and trust errors, the time the
 * chain is judged at, the allowed-organisation check and its order, whether the algorithm fits the
 * key, and malformed envelopes. Helpers such as certificateOrganization, chainVerifyTime and the
 * RSA verifier are also tested directly.
 */
#include "common/cose/verify_sign1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <string>

#include "common/cose/algorithms.h"
#include "common/cose/sign1.h"
#include "common/cose/x509_chain.h"
#include "common/verify/signers.h"
#include "support/bytes.h"
#include "support/matchers.h"
#include "support/signing/signing.h"
#include "support/temp_dir.h"

namespace rix::common::cose {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using ::rix::testing::TestSigner;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::rix::testing::bytes;
using Bytes = cbor::Bytes;

// The allowed-signer list that matches the organisation in the test signers' certificates.
const std::vector<std::string> kBrindle = {"Brindle Software Inc."};

// Concatenation, used to append trailing bytes to an encoded envelope.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A signer's key and chain are read once per stem and kept in the static map for the rest of the
// run; returned references stay valid because std::map does not move existing nodes on insert.
const TestSigner& signer(const std::string& stem) {
  static std::map<std::string, TestSigner> cache;
  auto it = cache.find(stem);
  if (it == cache.end()) it = cache.emplace(stem, ::rix::testing::loadSigner(stem)).first;
  return it->second;
}

// Encodes each DER certificate as a byte string inside a CBOR array, the form the chain headers
// carry in these tests.
Bytes chainArray(const std::vector<Bytes>& ders) {
  std::vector<Bytes> items;
  for (const Bytes& der : ders) items.push_back(cbor::encodeBytes(der));
  return cbor::encodeArray(items);
}

Bytes chainOf(const std::string& stem) { return chainArray(signer(stem).chain); }

// Parses one DER certificate into an owning X509 pointer.
ossl::X509Ptr certificate(const Bytes& der) {
  const unsigned char* p = der.data();
  return ossl::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// Converts an ASN.1 time to seconds since the epoch by way of a broken-down time, which timegm
// reads as UTC.
int64_t epochSeconds(const ASN1_TIME* t) {
  struct tm tm = {};
  ASN1_TIME_to_tm(t, &tm);
  return static_cast<int64_t>(timegm(&tm));
}

// Expiry of the stem's leaf certificate, which is the first entry of its chain.
int64_t notAfterOf(const std::string& stem) {
  return epochSeconds(X509_get0_notAfter(certificate(signer(stem).chain.front()).get()));
}

// Signs with `stem`'s key under `alg`; the headers are written as given.
Bytes envelope(const std::string& stem, int64_t alg, Sign1Headers headers, const Bytes& payload = bytes("layer two")) {
  // Records a failure in the test and returns empty bytes rather than aborting, so the
  // expectations that follow still run.
  auto out = writeSign1(payload, signer(stem).key.get(), alg, headers);
  EXPECT_THAT(out, Succeeded());
  return out.value_or(Bytes{});
}

// The usual layout: algorithm protected, chain unprotected.
Bytes standard(const std::string& stem, int64_t alg, const Bytes& payload = bytes("layer two")) {
  return envelope(stem, alg,
                  {.protectedHeaders = {{kHeaderAlgorithm, cbor::encodeInt(alg)}},
                   .unprotectedHeaders = {{kHeaderX5Chain, chainOf(stem)}}},
                  payload);
}

class VerifySign1Test : public ::testing::Test {
 protected:
  // Each test starts with the test root trusted through env_;
  // ChainMustReachATrustedRootForCodeSigning changes it mid-test.
  void SetUp() override { ::rix::testing::trustTestRoot(env_); }

  ::rix::testing::ScopedEnv env_;
};

TEST_F(VerifySign1Test, EveryAlgorithmVerifiesAndCatchesTampering) {
  struct Case {
    const char* stem;
    int64_t alg;
    const char* tampered;
  } cases[] = {
      {"signer-ec256", kES256, "verification error"},
      {"signer-ec384", kES384, "verification error"},
      {"signer-ec521", kES512, "verification error"},
      {"signer-rsa2048", kRS256, "invalid RSA PKCS1v1.5 signature: verification error"},
      {"signer-rsa2048", kRS384, "invalid RSA PKCS1v1.5 signature: verification error"},
      {"signer-rsa3072", kRS512, "invalid RSA PKCS1v1.5 signature: verification error"},
      {"signer-rsa2048", kPS256, "invalid RSA-PSS signature: verification error"},
      {"signer-rsa3072", kPS384, "invalid RSA-PSS signature: verification error"},
      {"signer-rsa2048", kPS512, "invalid RSA-PSS signature: verification error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(algorithmName(c.alg));
    Bytes message = standard(c.stem, c.alg);
    // The untouched message must verify and return exactly the signed payload.
    EXPECT_EQ(VerifySign1(message, kBrindle), bytes("layer two"));

    Bytes flipped = message;
    flipped.back() ^= 0x01;  // the last byte of the signature
    // The expected text is a common prefix plus an algorithm-specific detail: RSA algorithms add
    // the padding scheme, EC ones do not.
    EXPECT_THAT(VerifySign1(flipped, kBrindle),
                FailedWithMessage(std::string("COSE Sign1 signature invalid: ") + c.tampered));

    // The signature of one payload does not carry over to another.
    Bytes other = standard(c.stem, c.alg, bytes("layer twO"));
    size_t sigLen = 0;
    {
      auto decoded = Sign1Message::decode(message);
      ASSERT_THAT(decoded, Succeeded());
      // The signature length is read from the decoded message because it differs between
      // algorithms.
      sigLen = decoded->signature().size();
    }
    // Overwrites the last sigLen bytes of the second message with the first one's signature,
    // keeping the second payload, so a valid signature is paired with the wrong payload.
    std::copy(message.end() - static_cast<long>(sigLen), message.end(), other.end() - static_cast<long>(sigLen));
    EXPECT_THAT(VerifySign1(other, kBrindle), FailedWithMessage(StartsWith("COSE Sign1 signature invalid: ")));
  }
}

TEST_F(VerifySign1Test, UntaggedEnvelopeVerifies) {
  Bytes message = envelope("signer-ec256", kES256,
                           {.protectedHeaders = {{kHeaderAlgorithm, cbor::encodeInt(kES256)}},
                            .unprotectedHeaders = {{kHeaderX5Chain, chainOf("signer-ec256")}},
                            .tagged = false});
  // Without a tag, the message starts directly with the head of the four-item array.
  EXPECT_EQ(message.front(), 0x84);
  EXPECT_EQ(VerifySign1(message, kBrindle), bytes("layer two"));
}

TEST_F(VerifySign1Test, ChainIsFoundWhereverTheHeadersCarryIt) {
  const Bytes chain = chainOf("signer-ec256");
  const Bytes alg = cbor::encodeInt(kES256);
  // The chain sits under x5chain or x5bag in either bucket. An empty x5chain falls through to
  // x5bag, and an unprotected x5chain is taken before a protected one, whose junk value is then
  // never parsed.
  struct Case {
    const char* name;
    HeaderList protectedHeaders;
    HeaderList unprotectedHeaders;
  } cases[] = {
      {"x5chain protected", {{1, alg}, {kHeaderX5Chain, chain}}, {}},
      {"x5bag protected", {{1, alg}, {kHeaderX5Bag, chain}}, {}},
      {"x5bag unprotected", {{1, alg}}, {{kHeaderX5Bag, chain}}},
      {"empty x5chain, then x5bag", {{1, alg}}, {{kHeaderX5Chain, cbor::encodeArray({})}, {kHeaderX5Bag, chain}}},
      {"unprotected wins; protected never read", {{1, alg}, {kHeaderX5Chain, cbor::encodeText("junk")}},
       {{kHeaderX5Chain, chain}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = envelope("signer-ec256", kES256, {c.protectedHeaders, c.unprotectedHeaders});
    // Only success is checked here; returning the payload is covered by the algorithm test.
    EXPECT_THAT(VerifySign1(message, kBrindle), Succeeded());
  }
}

TEST_F(VerifySign1Test, ChainHeaderErrors) {
  const Bytes leaf = signer("signer-ec256").chain.front();
  const Bytes alg = cbor::encodeInt(kES256);
  struct Case {
    Bytes value;  // under label 33 of the unprotected header; empty for none
    std::string message;
  } cases[] = {
      {cbor::encodeArray({cbor::encodeBytes(leaf), cbor::encodeText("intermediate")}),
       "x5chain entry 1 is not a byte string"},
      {cbor::encodeBytes(bytes("not a certificate")), "parse x5chain certificate: "},
      {cbor::encodeArray({cbor::encodeBytes(bytes("junk"))}), "parse x5chain certificate 0: "},
      {cbor::encodeInt(7), "unsupported x5chain header type uint64"},
      {cbor::encodeMap({}), "unsupported x5chain header type map[any]any"},
      {{}, "COSE Sign1 missing x5chain certificate"},
      // The leaf alone: the intermediate is nowhere the store can find it.
      {cbor::encodeBytes(leaf), "certificate chain verification failed: unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    HeaderList unprotectedHeaders;
    // An empty value means no chain header at all, which triggers the missing-certificate error.
    if (!c.value.empty()) unprotectedHeaders.emplace_back(kHeaderX5Chain, c.value);
    Bytes message = envelope("signer-ec256", kES256, {{{kHeaderAlgorithm, alg}}, unprotectedHeaders});
    // Only the prefix is compared, since parse errors append library detail after the colon.
    EXPECT_THAT(VerifySign1(message, kBrindle), FailedWithMessage(StartsWith(c.message)));
  }
}

TEST_F(VerifySign1Test, ChainMustReachATrustedRootForCodeSigning) {
  // A chain ending at an unknown root fails, and a leaf whose key usage is for servers is refused
  // with an incompatible key usage error.
  EXPECT_THAT(VerifySign1(standard("signer-untrusted", kES256), kBrindle),
              FailedWithMessage(StartsWith("certificate chain verification failed: ")));
  EXPECT_THAT(VerifySign1(standard("signer-server-eku", kES256), kBrindle),
              FailedWithMessage("certificate chain verification failed: certificate specifies an incompatible key usage"));
  // Another trust store: nothing of the test PKI is trusted, though the
  // same chain validated a moment ago against the roots read before.
  const Bytes trusted = standard("signer-ec256", kES256);
  ASSERT_THAT(VerifySign1(trusted, kBrindle), Succeeded());
  ::rix::testing::TempDir dir;
  // An empty roots file replaces the trusted set, so the same message now fails; trusting the root
  // again makes it pass, so the roots are not kept from the earlier success.
  env_.set("SSL_CERT_FILE", dir.write("roots.pem", "").string());
  EXPECT_THAT(VerifySign1(trusted, kBrindle), FailedWithMessage(StartsWith("certificate chain verification failed: ")));
  ::rix::testing::trustTestRoot(env_);
  EXPECT_THAT(VerifySign1(trusted, kBrindle), Succeeded());
}

TEST_F(VerifySign1Test, LeafValidityAndIssuedAt) {
  // Expiry of the expired signer's leaf, used as the base for the issued-at values around it.
  const int64_t expiredAt = notAfterOf("signer-expired");
  const Bytes chain = chainOf("signer-expired");
  struct Case {
    const char* name;
    const char* stem;
    std::optional<int64_t> protectedIssuedAt;
    std::optional<int64_t> unprotectedIssuedAt;
    bool accepted;
  } cases[] = {
      {"expired, no issued-at: judged just before expiry", "signer-expired", {}, {}, true},
      {"not yet valid: judged at not-before", "signer-not-yet-valid", {}, {}, true},
      {"signed while valid", "signer-expired", expiredAt - 3600, {}, true},
      {"unprotected issued-at is read too", "signer-expired", {}, expiredAt - 3600, true},
      {"two minutes after expiry: used, and expired", "signer-expired", expiredAt + 120, {}, false},
      {"ten minutes after expiry: implausible, ignored", "signer-expired", expiredAt + 600, {}, true},
  };
  // Without an issued-at, the chain is judged at the current time clamped into the leaf's
  // validity, so expired and not-yet-valid leaves still pass. An issued-at up to five minutes past
  // expiry is used, and at +120 seconds the leaf is expired; at +600 it is ignored and the clamped
  // time passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderList prot = {{kHeaderAlgorithm, cbor::encodeInt(kES256)}};
    HeaderList unprot = {{kHeaderX5Chain, chainOf(c.stem)}};
    // The issued-at value is written under kHeaderPartialIV, in the protected or the unprotected
    // bucket.
    if (c.protectedIssuedAt) prot.emplace_back(kHeaderPartialIV, cbor::encodeInt(*c.protectedIssuedAt));
    if (c.unprotectedIssuedAt) unprot.emplace_back(kHeaderPartialIV, cbor::encodeInt(*c.unprotectedIssuedAt));
    auto result = VerifySign1(envelope(c.stem, kES256, {prot, unprot}), kBrindle);
    if (c.accepted) {
      EXPECT_THAT(result, Succeeded());
    } else {
      EXPECT_THAT(result, FailedWithMessage("certificate chain verification failed: certificate has expired"));
    }
  }
}

TEST_F(VerifySign1Test, OrganisationIsCheckedBeforeTheSignature) {
  // With the default allowed list, the error names the signer's organisation and lists every
  // allowed name in order.
  EXPECT_THAT(VerifySign1(standard("signer-other-org", kES256), verify::DefaultSignerOrganizations()),
              FailedWithMessage("signer \"Other Vendor Ltd\" is not allowed (allowed signers: Brindle Software Inc., "
                                "OpenJS Foundation, Node.js Foundation)"));
  Bytes badSignature = standard("signer-other-org", kES256);
  badSignature.back() ^= 0xff;
  // Even with a corrupted signature the error concerns the organisation, so that check runs before
  // the signature is verified.
  EXPECT_THAT(VerifySign1(badSignature, kBrindle), FailedWithMessage(HasSubstr("is not allowed")));
  // An empty allowed list refuses every signer, and the list in the message is then empty.
  EXPECT_THAT(VerifySign1(standard("signer-ec256", kES256), {}),
              FailedWithMessage("signer \"Brindle Software Inc.\" is not allowed (allowed signers: )"));
  // Without an O value, the CN names the signer.
  EXPECT_THAT(VerifySign1(standard("signer-no-org", kES256), {" SIGNER-NO-ORG "}), Succeeded());
  // Matching ignores case and surrounding spaces on the allowed names, and any one entry is
  // enough.
  EXPECT_THAT(VerifySign1(standard("signer-ec256", kES256), {"Acme", "  brindle SOFTWARE inc. "}), Succeeded());
}

TEST_F(VerifySign1Test, CertificateOrganization) {
  auto key = ::rix::testing::generateKey("ec256");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> subject;
    std::string want;
  } cases[] = {
      {"first O, trimmed", {{"CN", "x"}, {"O", "  openjs foundation "}, {"O", "Second"}}, "openjs foundation"},
      {"blank O does not fall back to the CN", {{"O", "   "}, {"CN", "Example"}}, ""},
      {"no O: the CN", {{"CN", " Example "}}, "Example"},
      {"neither", {{"OU", "Unit"}}, ""},
  };
  // Only the first O is used, trimmed; a blank O gives an empty name without falling back to the
  // CN, which is used only when no O exists at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Issues a certificate whose subject carries the listed attributes in the order given.
    ossl::X509Ptr cert = certificate(::rix::testing::issueCertificate({c.subject}, key.get()));
    EXPECT_EQ(certificateOrganization(cert.get()), c.want);
  }
  // IsAllowedSigner compares the resolved name against the allowed names without regard to case.
  EXPECT_TRUE(verify::IsAllowedSigner("openjs foundation", {"OpenJS Foundation"}));
}

TEST_F(VerifySign1Test, LeafWithoutOrganisationOrCommonNameIsRefused) {
  auto key = ::rix::testing::generateKey("ec256");
  // A blank O with a CN resolves to an empty organisation, as in the table above, so VerifySign1
  // cannot name a signer.
  Bytes leaf = ::rix::testing::issueCertificate({{{"O", "  "}, {"CN", "Example"}}}, key.get());
  Bytes message = *writeSign1(bytes("x"), key.get(), kES256,
                              {{{kHeaderAlgorithm, cbor::encodeInt(kES256)}},
                               {{kHeaderX5Chain, chainArray({leaf, ::rix::testing::pkiCertificate("intermediate")})}}});
  EXPECT_THAT(VerifySign1(message, kBrindle), FailedWithMessage("unable to resolve signer organization from certificate"));
}

TEST_F(VerifySign1Test, AlgorithmMustFitTheLeafKey) {
  const Bytes rsaChain = chainOf("signer-rsa2048");
  const Bytes ecChain = chainOf("signer-ec256");
  // Each case signs with one algorithm but states another, or states it in the wrong place or
  // type. The mismatch is reported instead of a signature failure. Only a protected integer
  // algorithm counts, so one that appears only in the unprotected bucket is reported missing.
  struct Case {
    const char* name;
    const char* stem;
    int64_t signAlg;
    HeaderList protectedHeaders;
    HeaderList unprotectedHeaders;
    std::string message;
  } cases[] = {
      {"RSA leaf, ES256 header", "signer-rsa2048", kRS256, {{1, cbor::encodeInt(kES256)}}, {{33, rsaChain}},
       "unsupported RSA COSE algorithm -7"},
      {"P-256 leaf, ES384 header", "signer-ec256", kES256, {{1, cbor::encodeInt(kES384)}}, {{33, ecChain}},
       "algorithm ES384 (-35) does not fit an EC2 key on curve P-256"},
      {"P-256 leaf, RS256 header", "signer-ec256", kES256, {{1, cbor::encodeInt(kRS256)}}, {{33, ecChain}},
       "algorithm RS256 (-257) does not fit an EC2 key on curve P-256"},
      {"algorithm only unprotected", "signer-ec256", kES256, {}, {{1, cbor::encodeInt(kES256)}, {33, ecChain}},
       "COSE Sign1 missing algorithm: algorithm not found"},
      {"algorithm as text", "signer-ec256", kES256, {{1, cbor::encodeText("ES256")}}, {{33, ecChain}},
       "COSE Sign1 missing algorithm: algorithm is a string, not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = envelope(c.stem, c.signAlg, {c.protectedHeaders, c.unprotectedHeaders});
    EXPECT_THAT(VerifySign1(message, kBrindle), FailedWithMessage(c.message));
  }
}

TEST_F(VerifySign1Test, OtherKeyTypesAreRefused) {
  // The Ed25519 leaf has an allowed organisation and a chain to the intermediate, so the refusal
  // can only come from the key type.
  auto key = ::rix::testing::generateKey("ed25519");
  Bytes leaf = ::rix::testing::issueCertificate({{{"O", "Brindle Software Inc."}}}, key.get());
  Bytes chain = chainArray({leaf, ::rix::testing::pkiCertificate("intermediate")});
  // Ed25519 has no COSE signer here; any signature bytes do, as the key type is refused first.
  Bytes prot = encodeProtected({{kHeaderAlgorithm, cbor::encodeInt(-8)}});
  Bytes message = cbor::encodeTag(kTagSign1, cbor::encodeArray({cbor::encodeBytes(prot),
                                                                 encodeHeaderMap({{kHeaderX5Chain, chain}}),
                                                                 cbor::encodeBytes(bytes("x")),
                                                                 cbor::encodeBytes(Bytes(64))}));
  // The error names the key type, not the algorithm number in the header.
  EXPECT_THAT(VerifySign1(message, kBrindle), FailedWithMessage("unsupported signing key type ED25519"));
}

TEST_F(VerifySign1Test, EmptyPayloadIsRefusedAfterTheSignature) {
  // The empty payload is signed validly, and the error concerns only the payload, so emptiness is
  // checked after the signature passes.
  EXPECT_THAT(VerifySign1(standard("signer-ec256", kES256, {}), kBrindle),
              FailedWithMessage("COSE Sign1 payload is empty"));
}

TEST_F(VerifySign1Test, MalformedEnvelopes) {
  const Bytes prot = encodeProtected({{kHeaderAlgorithm, cbor::encodeInt(kES256)}});
  const Bytes unprot = encodeHeaderMap({{kHeaderX5Chain, chainOf("signer-ec256")}});
  const Bytes payload = cbor::encodeBytes(bytes("x"));
  const Bytes sig = cbor::encodeBytes(Bytes(64));
  // Builds a tagged Sign1 array from raw items, so each slot can be given a wrong shape.
  auto sign1 = [](std::vector<Bytes> items) { return cbor::encodeTag(kTagSign1, cbor::encodeArray(items)); };
  // Nested far enough to hit the depth limit, then placed in the signature slot to show the limit
  // applies inside the envelope too.
  Bytes deep(5000, 0x81);
  deep.push_back(0x00);
  struct Case {
    Bytes input;
    std::string message;
  } cases[] = {
      {{}, "unexpected end of CBOR data"},
      {bytes("not cbor at all"), "COSE_Sign1 must be an array of four items"},
      {standard("signer-ec256", kES256) + bytes("!"), "extra data after CBOR item"},
      {cbor::encodeTag(17, cbor::encodeArray({cbor::encodeBytes(prot), unprot, payload, sig})),
       "unexpected CBOR tag 17 on COSE_Sign1"},
      {sign1({cbor::encodeBytes(prot), unprot, payload}), "COSE_Sign1 must be an array of four items"},
      {sign1({prot, unprot, payload, sig}), "protected header is a map[any]any, not a byte string"},
      {sign1({cbor::encodeBytes(cbor::encodeArray({})), unprot, payload, sig}),
       "protected header: header is a []any, not a map"},
      {sign1({cbor::encodeBytes(bytes("\xa1\x01")), unprot, payload, sig}),
       "protected header: unexpected end of CBOR data"},
      {sign1({cbor::encodeBytes(prot), cbor::encodeBytes({}), payload, sig}),
       "unprotected header: header is a []byte, not a map"},
      {sign1({cbor::encodeBytes(prot),
              cbor::encodeMap({{cbor::encodeInt(33), cbor::encodeInt(1)}, {cbor::encodeInt(33), cbor::encodeInt(2)}}),
              payload, sig}),
       "unprotected header: duplicate header label 33"},
      {sign1({cbor::encodeBytes(prot), cbor::encodeMap({{cbor::encodeBytes({}), cbor::encodeInt(1)}}), payload, sig}),
       "unprotected header: unsupported header label of type []byte"},
      {sign1({cbor::encodeBytes(prot), unprot, Bytes{0xf6}, sig}), "detached payloads are not supported"},
      {sign1({cbor::encodeBytes(prot), unprot, cbor::encodeText("x"), sig}), "payload is a string, not a byte string"},
      {sign1({cbor::encodeBytes(prot), unprot, payload, cbor::encodeInt(1)}), "signature is a uint64, not a byte string"},
      {sign1({cbor::encodeBytes(prot), unprot, payload, deep}), "CBOR data nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Every envelope-shape error is reported under one common prefix.
    EXPECT_THAT(VerifySign1(c.input, kBrindle), FailedWithMessage("invalid COSE Sign1 envelope: " + c.message));
  }
}

TEST(Sign1Structure, MatchesTheEncodingOfRfc9052) {
  // ["Signature1", h'A10126', h'', h'6869']
  const Bytes want = {0x84, 0x6a, 'S', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', '1', 0x43, 0xa1, 0x01,
                      0x26, 0x40, 0x42, 'h', 'i'};
  // sigStructure takes the protected bytes, external data and payload; empty external data still
  // appears as the empty byte-string entry.
  EXPECT_EQ(sigStructure(Bytes{0xa1, 0x01, 0x26}, {}, bytes("hi")), want);
}

TEST(RsaVerifier, KeyNamesOnlyTypeAndAlgorithm) {
  auto pub = ::rix::testing::loadSigner("signer-rsa2048");
  // The verifier built for an RSA key under RS256 must encode a key holding only the key type and
  // the algorithm.
  auto v = newRSAVerifier(pub.key.get(), kRS256);
  ASSERT_THAT(v, Succeeded());
  EXPECT_EQ((*v)->Key().encode(), (Bytes{0xa2, 0x01, 0x03, 0x03, 0x39, 0x01, 0x00}));
  EXPECT_THAT(newRSAVerifier(pub.key.get(), kES256), FailedWithMessage("unsupported RSA COSE algorithm -7"));
  // rsaHash refuses algorithm numbers that are not RSA ones, and hashPayload refuses a digest name
  // the library cannot find.
  EXPECT_THAT(rsaHash(kA256GCM), FailedWithMessage("unsupported RSA COSE algorithm 3"));
  const Bytes x = bytes("x");
  const std::span<const uint8_t> pieces[] = {x};
  EXPECT_THAT(hashPayload("NO-SUCH-DIGEST", pieces), FailedWithMessage("hash function unavailable"));
}

// Fixture for chainVerifyTime that reads the ec256 leaf's validity bounds once per test.
class ChainVerifyTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    leaf_ = certificate(::rix::testing::loadSigner("signer-ec256").chain.front());
    notBefore_ = std::chrono::sys_seconds(std::chrono::seconds(epochSeconds(X509_get0_notBefore(leaf_.get()))));
    notAfter_ = std::chrono::sys_seconds(std::chrono::seconds(epochSeconds(X509_get0_notAfter(leaf_.get()))));
    // A time safely inside the validity period, one hour after it begins.
    inside_ = notBefore_ + std::chrono::hours(1);
  }

  // Decodes an encoded map into a header, keeping its item alive.
  const HeaderMap& header(const HeaderList& list) {
    items_.push_back(*cbor::decode(encodeHeaderMap(list)));
    maps_.push_back(*HeaderMap::fromItem(items_.back().get()));
    return maps_.back();
  }

  std::chrono::sys_seconds at(const HeaderList& prot, const HeaderList& unprot, std::chrono::sys_seconds now) {
    // Both header maps are built fresh on every call from the given lists.
    return chainVerifyTime(leaf_.get(), header(prot), header(unprot), now);
  }

  ossl::X509Ptr leaf_;
  std::chrono::sys_seconds notBefore_, notAfter_, inside_;
  std::vector<cbor::Item> items_;
  // A deque, because push_back leaves earlier elements in place, so the references returned by
  // header stay valid while more maps are added.
  std::deque<HeaderMap> maps_;
};

TEST_F(ChainVerifyTimeTest, RulesInOrder) {
  using std::chrono::seconds;
  // Encodes a time point as integer seconds since the epoch, the form the issued-at value takes.
  auto iat = [](std::chrono::sys_seconds t) { return cbor::encodeInt(t.time_since_epoch().count()); };
  const auto now = inside_ + seconds(50);
  // With no issued-at, now is returned when it falls inside validity. A late now is clamped to one
  // second before notAfter and an early one to notBefore, while a null leaf skips clamping.
  EXPECT_EQ(at({}, {}, now), now);
  EXPECT_EQ(at({}, {}, notAfter_ + seconds(5)), notAfter_ - seconds(1));
  EXPECT_EQ(at({}, {}, notBefore_ - seconds(5)), notBefore_);
  EXPECT_EQ(chainVerifyTime(nullptr, header({}), header({}), now), now);
  // Label 6 that is not a positive integer is passed over.
  for (const Bytes& bad : {cbor::encodeInt(0), cbor::encodeInt(-5), cbor::encodeText("1700000000")}) {
    // Zero, negative and text values are all ignored, so now is returned.
    EXPECT_EQ(at({{6, bad}}, {}, now), now);
  }
  // An unusable protected value lets the unprotected one apply, but a usable protected one is
  // taken over the unprotected value, as the next line shows.
  EXPECT_EQ(at({{6, cbor::encodeText("x")}}, {{6, iat(inside_)}}, now), inside_);
  EXPECT_EQ(at({{6, iat(inside_)}}, {{6, iat(inside_ + seconds(9))}}, now), inside_);
  // Five minutes of tolerance on either side of the validity.
  EXPECT_EQ(at({{6, iat(notBefore_ - seconds(300))}}, {}, now), notBefore_ - seconds(300));
  // One second beyond the tolerance the issued-at is ignored and now is returned; for example,
  // notBefore minus 301 seconds gives now.
  EXPECT_EQ(at({{6, iat(notBefore_ - seconds(301))}}, {}, now), now);
  EXPECT_EQ(at({{6, iat(notAfter_ + seconds(300))}}, {}, now), notAfter_ + seconds(300));
  EXPECT_EQ(at({{6, iat(notAfter_ + seconds(301))}}, {}, now), now);
  EXPECT_EQ(at({{6, Bytes{0x1b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}}, {}, now), now);
}

}  // namespace
}  // namespace rix::common::cose
