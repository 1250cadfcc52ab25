// The contract of platform/authenticode.h, run against the linked
// implementation with files signed by osslsigncode and the test PKI: the
// stand-in on Linux, WinVerifyTrust and the CryptoAPI on Windows (where the
// test root is trusted through the machine's root store; under Wine it is
// added to the prefix's store).
#include "platform/authenticode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/ossl/owners.h"
#include "common/pe/pe.h"
#include "platform/path_style.h"
#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/servers/fixture_server.h"
#endif

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using rix::testing::makePeImage;
using rix::testing::PeImageOptions;
using rix::testing::pkiFile;
using rix::testing::Succeeded;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Overwrites the file with exactly these bytes, truncating any longer old content.
void writeFile(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}
// Reads a little-endian 32-bit value: bytes 78 56 34 12 at position at give 0x12345678. at + 3
// must lie inside s.
std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}
// Writes v little-endian into four existing bytes, the inverse of get32. It never grows s.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Where the security directory entry of a signed test image lies.
std::size_t securityEntryOf(const std::string& image) {
  // Headers are parsed from at most the first kHeaderWindow bytes, with the full size passed
  // alongside. The results are dereferenced without a check, so the image must be a signed PE.
  std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  auto h = common::pe::parseHeaders(b.first(std::min(b.size(), common::pe::kHeaderWindow)), b.size());
  // The entry holds two 32-bit fields: the certificate table's file offset, then its size. The
  // cases below read and change both with get32 and put32.
  return static_cast<std::size_t>(*h->securityEntryOffset());
}

// Matches only a refused Result whose error code equals trustCode of the expected HRESULT. A
// trusted Result never matches, and the description prints the HRESULT as eight hex digits.
MATCHER_P(RefusedWith, hresult, "refused with 0x" + fmt::format("{:08X}", static_cast<std::uint32_t>(hresult))) {
  if (arg.has_value()) {
    *result_listener << "trusted";
    return false;
  }
  *result_listener << "refused with \"" << arg.error().message() << "\"";
  return common::errors::codeOf(arg.error()) == trustCode(hresult);
}

// Revocation mode comes first, then flags. All three sets carry kSaferFlag, and only kCached adds
// the no-policy-usage flag to whole-chain checking.
const TrustParams kNoRevocation{kRevokeNone, kSaferFlag};
const TrustParams kOnline{kRevokeWholeChain, kSaferFlag};
const TrustParams kCached{kRevokeWholeChain, kSaferFlag | kNoPolicyUsageFlag};

class AuthenticodeTest : public ::testing::Test {
 protected:
  // On Windows the suite is skipped when the test root cannot be trusted. Elsewhere trust is
  // isolated to the test root through env_ and dir_, which live as long as the fixture.
  void SetUp() override {
#ifdef _WIN32
    if (!rix::testing::trustTestRoot(pkiFile("root.pem"))) {
      GTEST_SKIP() << "the test root is not in this machine's root store";
    }
#else
    rix::testing::isolateTrust(env_, dir_, pkiFile("root.pem"));
#endif
  }

  fs::path image(const std::string& name, const PeImageOptions& options = {}) const {
    return dir_.write(name, makePeImage(options));
  }
  // Signs a freshly generated image with the named leaf and digest. Output names combine leaf and
  // hash, so signing the same pair twice overwrites one file. A signing failure is recorded, but
  // the path is still returned.
  fs::path signedBy(const std::string& leaf, const std::string& hash = "sha256", const PeImageOptions& options = {}) {
    const fs::path in = image("in-" + leaf + hash + ".exe", options);
    const fs::path out = dir_.path() / platform::pathFromUtf8(leaf + "-" + hash + ".exe");
    EXPECT_THAT(rix::testing::signImageAs(in, out, leaf, hash), Succeeded());
    return out;
  }

  rix::testing::ScopedEnv env_;
  rix::testing::TempDir dir_;
};

// The signers of one key family: RSA and ECDSA leaves below the same CAs.
struct SignerFamily {
  // Used as the parameter's test-name suffix.
  const char* name;
  struct Good {
    const char* leaf;
    const char* hash;
    // Whether the image is generated as PE32+ rather than PE32. Both families mix the two forms.
    bool pe32Plus;
  };
  std::vector<Good> good;
  const char* untrusted;     // below a root nobody trusts
  const char* expired;
  const char* notYetValid;
  const char* serverUsage;   // a TLS server's usage, not code signing
};

const SignerFamily kRsa{"Rsa",
                        {{"signer-rsa2048", "sha1", true}, {"signer-rsa3072", "sha256", true},
                         {"signer-rsa2048", "sha512", false}},
                        "signer-rsa-untrusted",
                        "signer-rsa-expired",
                        "signer-rsa-not-yet-valid",
                        "signer-rsa-server-eku"};
const SignerFamily kEcdsa{"Ecdsa",
                          {{"signer-ec256", "sha256", false}, {"signer-ec384", "sha384", false},
                           {"signer-ec521", "sha512", true}},
                          "signer-untrusted",
                          "signer-expired",
                          "signer-not-yet-valid",
                          "signer-server-eku"};

class AuthenticodeFamilyTest : public AuthenticodeTest, public ::testing::WithParamInterface<SignerFamily> {
 protected:
  // The family's first good signer: signer-rsa2048 for Rsa, signer-ec256 for Ecdsa.
  const char* goodLeaf() const { return GetParam().good.front().leaf; }
};

// The name generator makes the parameter name the suffix, so failures read
// Signers/AuthenticodeFamilyTest.Name/Rsa or /Ecdsa.
INSTANTIATE_TEST_SUITE_P(Signers, AuthenticodeFamilyTest, ::testing::Values(kRsa, kEcdsa),
                         [](const auto& family) { return std::string(family.param.name); });

TEST_P(AuthenticodeFamilyTest, TrustsGoodSignaturesOfEveryKeyAndDigest) {
  for (const auto& c : GetParam().good) {
    SCOPED_TRACE(std::string(c.leaf) + " " + c.hash);
    const fs::path file = signedBy(c.leaf, c.hash, {.pe32Plus = c.pe32Plus});
    EXPECT_THAT(verifyFileTrust(file, kNoRevocation), Succeeded());
  }
}

TEST_P(AuthenticodeFamilyTest, RefusesWithTheWindowsTrustError) {
  const SignerFamily& family = GetParam();
  // A good sha256 signature whose bytes the tampering cases copy and then change.
  const fs::path good = signedBy(goodLeaf());
  const std::string goodBytes = readFile(good);
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::uint32_t hresult;
  } cases[] = {
      {"unsigned image", [&] { return image("unsigned.exe"); }, kTrustENoSignature},
      {"text file", [&] { return dir_.write("notes.txt", "just some text\n"); }, kTrustESubjectFormUnknown},
      {"directory",
       [&] {
         fs::create_directories(dir_.path() / "a-directory");
         return dir_.path() / "a-directory";
       },
       kTrustESubjectFormUnknown},
      {"empty file", [&] { return dir_.write("empty.exe", ""); }, kTrustESubjectFormUnknown},
      {"code byte changed after signing",
       [&] {
         std::string b = goodBytes;
         // Flips one bit inside the code section, which the signed digest covers.
         b[rix::testing::kPeCodeOffset + 17] ^= 0x01;
         return dir_.write("tampered.exe", b);
       },
       kTrustEBadDigest},
      {"data stuffed into the certificate table",
       [&] {
         std::string b = goodBytes;
         // Grows the certificate table by 16 bytes in both places that record its size: the
         // directory entry and the table's own first field. The 16 bytes are then appended, so the
         // lengths agree with the file, yet the verdict must still be a bad digest.
         const std::size_t entry = securityEntryOf(b);
         const std::size_t table = get32(b, entry);
         put32(b, entry + 4, get32(b, entry + 4) + 16);
         put32(b, table, get32(b, table) + 16);
         return dir_.write("stuffed.exe", b + std::string(16, 'J'));
       },
       kTrustEBadDigest},
      {"root not trusted", [&] { return signedBy(family.untrusted); }, kCertEUntrustedRoot},
      {"expired signer", [&] { return signedBy(family.expired); }, kCertEExpired},
      {"signer not yet valid", [&] { return signedBy(family.notYetValid); }, kCertEExpired},
      {"signer without code-signing usage", [&] { return signedBy(family.serverUsage); }, kCertEWrongUsage},
  };
  // Files are built inside the loop, one per case. Not-yet-valid is expected to share the expired
  // code.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(verifyFileTrust(c.make(), kNoRevocation), RefusedWith(c.hresult));
  }
}

TEST_P(AuthenticodeFamilyTest, RefusesADamagedSignatureBlock) {
  const std::string goodBytes = readFile(signedBy(goodLeaf()));
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::uint32_t hresult;
  } cases[] = {
      {"truncated signature",
       [&] { return dir_.write("truncated.exe", goodBytes.substr(0, goodBytes.size() - 100)); }, kTrustENoSignature},
      {"data appended after the signature", [&] { return dir_.write("appended.exe", goodBytes + "appended"); },
       kTrustEBadDigest},
      {"signer's signature changed",
       [&] {
         std::string b = goodBytes;
         // The certificate table starts with an 8-byte header, so the DER signature begins 8 bytes
         // past the table offset. Its third and fourth bytes hold a big-endian length.
         const std::size_t der = get32(b, securityEntryOf(b)) + 8;  // 30 82 LL LL
         // The DER size is 4 header bytes plus that length. For example, bytes 05 1A give 4 +
         // 0x051A = 1310, so the flipped byte is at der + 1309, the last byte of the signature
         // value.
         const std::size_t length = 4 + ((static_cast<std::uint8_t>(b[der + 2]) << 8) | static_cast<std::uint8_t>(b[der + 3]));
         b[der + length - 1] ^= 0x01;
         return dir_.write("badsig.exe", b);
       },
       kNteBadSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(verifyFileTrust(c.make(), kNoRevocation), RefusedWith(c.hresult));
  }
}

TEST_P(AuthenticodeFamilyTest, ChecksumFieldIsNotCoveredByTheSignature) {
  const fs::path file = signedBy(goodLeaf());
  std::string b = readFile(file);
  // The NT headers start with a 4-byte signature and a 20-byte file header. The PE checksum sits
  // 64 bytes into the optional header, and changing it must leave the signature valid.
  put32(b, rix::testing::kPeNtHeadersOffset + 24 + 64, 0x12345678);
  writeFile(file, b);
  EXPECT_THAT(verifyFileTrust(file, kNoRevocation), Succeeded());
}

TEST_F(AuthenticodeTest, ErrorsReadAsOnWindows) {
  // Messages must equal the Windows system text for the same codes, on either platform.
  auto r = verifyFileTrust(image("plain.exe"), kNoRevocation);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No signature was present in the subject.");
  r = verifyFileTrust(dir_.path() / "missing.exe", kNoRevocation);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The system cannot find the file specified.");
  // The missing-file error must also be classed as not found, not just worded like it.
  EXPECT_TRUE(common::errors::isNotFound(r.error()));
}

#ifndef _WIN32
// The stand-in's trust store is what SSL_CERT_FILE names.
TEST_F(AuthenticodeTest, ChainMustReachARootOfTheTrustStore) {
  const fs::path file = signedBy("signer-ec256");
  // An unrelated root as the whole store breaks the chain. Pointing the variable back at the test
  // root on the next call restores trust.
  env_.set("SSL_CERT_FILE", dir_.write("other-roots.pem", readFile(pkiFile("rogue-root.pem"))).string());
  EXPECT_THAT(verifyFileTrust(file, kNoRevocation), RefusedWith(kCertEChaining));
  env_.set("SSL_CERT_FILE", pkiFile("root.pem").string());
  EXPECT_THAT(verifyFileTrust(file, kNoRevocation), Succeeded());
}

#endif

TEST_F(AuthenticodeTest, SignerCertificateIsFoundWithoutJudgingTheFile) {
  const fs::path good = signedBy("signer-ec256");
  // The certificate comes back as DER equal to the signer's PEM file converted to DER.
  EXPECT_EQ(signerCertificate(good), rix::testing::certificateDer(pkiFile("signer-ec256.pem")));

  std::string b = readFile(good);
  // Tampered code and an expired signer still yield the certificate, since extraction makes no
  // trust judgment.
  b[rix::testing::kPeCodeOffset + 3] ^= 0x40;
  EXPECT_EQ(signerCertificate(dir_.write("tampered.exe", b)), rix::testing::certificateDer(pkiFile("signer-ec256.pem")));
  EXPECT_EQ(signerCertificate(signedBy("signer-expired")), rix::testing::certificateDer(pkiFile("signer-expired.pem")));

  // Both an unsigned image and a file that is not a PE must report the no-match code.
  for (const fs::path& none : {image("unsigned.exe"), dir_.write("notes.txt", "text")}) {
    SCOPED_TRACE(none.filename().string());
    auto r = signerCertificate(none);
    ASSERT_FALSE(r);
    EXPECT_EQ(common::errors::codeOf(r.error()), trustCode(kCryptENoMatch));
  }
}

#ifndef _WIN32
// Timestamps and revocation: their authorities and CRL servers are Linux
// peers on loopback ports.

// A certificate's validity period, in Unix seconds.
struct Validity {
  // Zero in both fields means the certificate could not be parsed.
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;
};
Validity validityOf(const fs::path& pem) {
  const std::vector<std::uint8_t> der = rix::testing::certificateDer(pem);
  const unsigned char* p = der.data();
  // d2i_X509 advances p past the parsed bytes, and the owner frees the certificate.
  common::ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  auto seconds = [](const ASN1_TIME* t) {
    std::tm tm{};
    // timegm reads the broken-down time as UTC. A missing or unconvertible time gives 0.
    return t != nullptr && ASN1_TIME_to_tm(t, &tm) == 1 ? ::timegm(&tm) : std::time_t{0};
  };
  return cert ? Validity{seconds(X509_get0_notBefore(cert.get())), seconds(X509_get0_notAfter(cert.get()))}
              : Validity{};
}

// Seconds in a day, used to move stamp times just past a validity boundary.
constexpr std::time_t kDay = 24 * 60 * 60;

// What the time-stamp authority on the loopback port answers.
struct Stamp {
  const char* authority = "tsa";
  const char* issuer = "intermediate";             // the certificate sent along with the authority's
  std::optional<std::time_t> time = std::nullopt;  // the time it states; now when absent
  bool wrongImprint = false;                       // it countersigns other bytes than the signature
};

// Timestamps in both forms, from a time-stamp authority of the test PKI
// on a loopback port.
class AuthenticodeTimestampTest : public AuthenticodeTest {
 protected:
  void SetUp() override {
    AuthenticodeTest::SetUp();
    ASSERT_TRUE(tsa_.ok()) << tsa_.error();
  }
  // Each call reroutes /tsa to answer with this stamp's authority, chain and options before
  // signing, so a stamp's settings never carry over to the next call.
  fs::path stamped(const std::string& leaf, bool legacy, const Stamp& stamp) {
    // Authority and issuer are PKI file stems: authority tsa uses tsa.pem and tsa.key.pem, and
    // issuer intermediate sends intermediate.pem.
    nlohmann::json reply = {{"form", legacy ? "legacy" : "rfc3161"},
                            {"cert", pkiFile(std::string(stamp.authority) + ".pem").string()},
                            {"key", pkiFile(std::string(stamp.authority) + ".key.pem").string()},
                            {"chain", pkiFile(std::string(stamp.issuer) + ".pem").string()}};
    if (stamp.time) reply["time"] = *stamp.time;
    if (stamp.wrongImprint) reply["imprint"] = "wrong";
    tsa_.route("/tsa", {{"tsa", reply}});
    // count_ gives every input and output a unique name, because the same leaf is stamped many
    // times.
    const fs::path out = dir_.path() / fmt::format("{}-stamped-{}.exe", leaf, ++count_);
    EXPECT_THAT(rix::testing::signImageTimestamped(image(fmt::format("in-{}.exe", count_)), out, leaf,
                                                   tsa_.url("/tsa"), legacy),
                Succeeded());
    return out;
  }

  rix::testing::FixtureServer tsa_;
  int count_ = 0;
};

TEST_F(AuthenticodeTimestampTest, SignerChainIsJudgedAtTheTimeOfAValidTimestamp) {
  const Validity expired = validityOf(pkiFile("signer-expired.pem"));
  const Validity current = validityOf(pkiFile("signer-ec256.pem"));
  const Validity authority = validityOf(pkiFile("tsa.pem"));
  ASSERT_LT(expired.notBefore, expired.notAfter);
  // A week before the expired signer's notAfter. This is a time at which it was still valid,
  // provided its period spans more than a week.
  const std::time_t whileValid = expired.notAfter - 7 * kDay;
  struct Case {
    const char* name;
    const char* leaf;
    Stamp stamp;
    std::uint32_t hresult;  // 0: trusted
  } cases[] = {
      {"current signer stamped now", "signer-ec256", {}, 0},
      {"signer expired since it was stamped", "signer-expired", {.time = whileValid}, 0},
      {"signer already expired when stamped", "signer-expired", {}, kCertEExpired},
      {"signer not yet valid when stamped", "signer-ec256", {.time = current.notBefore - kDay}, kCertEExpired},
      {"imprint of other bytes", "signer-ec256", {.wrongImprint = true}, kTrustECounterSigner},
      {"imprint of other bytes for an expired signer", "signer-expired", {.time = whileValid, .wrongImprint = true},
       kTrustECounterSigner},
      {"authority under an untrusted root", "signer-ec256",
       {.authority = "tsa-untrusted", .issuer = "rogue-root"}, kTrustETimeStamp},
      {"stamp before the authority was valid", "signer-ec256", {.time = authority.notBefore - kDay},
       kTrustETimeStamp},
  };
  // Every case runs in both timestamp forms, legacy countersignature and RFC 3161, each with a
  // fresh signed file.
  for (bool legacy : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, legacy ? "legacy" : "RFC 3161"));
      const fs::path file = stamped(c.leaf, legacy, c.stamp);
      if (c.hresult == 0) {
        EXPECT_THAT(verifyFileTrust(file, kNoRevocation), Succeeded());
      } else {
        EXPECT_THAT(verifyFileTrust(file, kNoRevocation), RefusedWith(c.hresult));
      }
    }
  }
}

TEST_F(AuthenticodeTimestampTest, ATamperedCountersignatureIsRefused) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "RFC 3161");
    // A freshly stamped file must be trusted first, so the later refusal comes only from the
    // flipped byte.
    const fs::path file = stamped("signer-ec256", legacy, {});
    ASSERT_THAT(verifyFileTrust(file, kNoRevocation), Succeeded());
    // The authority's signature value ends the signer's unsigned attributes,
    // and with them the whole signature.
    std::string b = readFile(file);
    const std::size_t der = get32(b, securityEntryOf(b)) + 8;  // 30 82 LL LL
    const std::size_t length =
        4 + ((static_cast<std::uint8_t>(b[der + 2]) << 8) | static_cast<std::uint8_t>(b[der + 3]));
    // Here the final DER byte belongs to the authority's signature, not the signer's, which is why
    // a countersigner error is expected.
    b[der + length - 1] ^= 0x01;
    EXPECT_THAT(verifyFileTrust(dir_.write(fmt::format("tampered-{}.exe", legacy), b), kNoRevocation),
                RefusedWith(kTrustECounterSigner));
  }
}

// Revocation against a CRL server on a loopback port.
class AuthenticodeRevocationTest : public AuthenticodeTest {
 protected:
  void SetUp() override {
    // The revocation PKI is shared across tests. The fixture keeps a non-owning pointer to it and
    // trusts only its root.
    auto pki = rix::testing::sharedRevocationPki();
    ASSERT_THAT(pki, Succeeded());
    pki_ = *pki;
    rix::testing::isolateTrust(env_, dir_, pki_->file("root.pem"));
  }
  // Signs with the CRL hierarchy's own leaf. The output is named after the leaf alone, so each
  // leaf is signed once per test.
  fs::path signedWithCrl(const std::string& leaf) {
    const fs::path out = dir_.path() / (leaf + ".exe");
    EXPECT_THAT(rix::testing::signImageAs(*pki_, image("in-" + leaf + ".exe"), out, leaf), Succeeded());
    return out;
  }
  rix::testing::RevocationPki* pki_ = nullptr;
};

TEST_F(AuthenticodeRevocationTest, OnlineChecksEveryCertificateBelowTheRoot) {
  struct Case {
    const char* leaf;
    std::uint32_t online;  // 0: trusted
  } cases[] = {
      {"signer-good", 0},
      {"signer-revoked", kCertERevoked},
      {"signer-no-cdp", kCertERevocationFailure},
      {"signer-dead-cdp", kCertERevocationFailure},
      {"signer-stale-crl", kCertERevocationFailure},
  };
  // A revoked signer gives the revoked code. A missing CRL point, an unreachable one and a stale
  // CRL each give a revocation failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    const fs::path file = signedWithCrl(c.leaf);
    if (c.online == 0) {
      EXPECT_THAT(verifyFileTrust(file, kOnline), Succeeded());
    } else {
      EXPECT_THAT(verifyFileTrust(file, kOnline), RefusedWith(c.online));
    }
    // Without revocation checking only the chain counts.
    EXPECT_THAT(verifyFileTrust(file, kNoRevocation), Succeeded());
  }
}

TEST_F(AuthenticodeRevocationTest, OnlyCacheOnlyRetrievalStaysOffTheNetwork) {
  const fs::path good = signedWithCrl("signer-good");
  const fs::path revoked = signedWithCrl("signer-revoked");
  // Whole-chain revocation limited to cached URL retrieval.
  const TrustParams cacheOnly{kRevokeWholeChain, kSaferFlag | kCacheOnlyUrlRetrieval};
  // A cold cache cannot answer without fetching, although the server is up.
  EXPECT_THAT(verifyFileTrust(good, cacheOnly), RefusedWith(kCertERevocationFailure));
  // The no-policy-usage flag of the cached mode fetches as online does,
  // and fills the cache.
  EXPECT_THAT(verifyFileTrust(good, kCached), Succeeded());
  EXPECT_THAT(verifyFileTrust(revoked, kCached), RefusedWith(kCertERevoked));
  // These verdicts rely on the cache filled by the kCached calls above. Run before them, they
  // would fail as the first call did.
  EXPECT_THAT(verifyFileTrust(good, cacheOnly), Succeeded());
  EXPECT_THAT(verifyFileTrust(revoked, cacheOnly), RefusedWith(kCertERevoked));
}

TEST(AuthenticodeRevocationOffline, CachedCrlsAnswerWhenTheServerIsGone) {
  rix::testing::ScopedEnv env;
  rix::testing::TempDir dir;
  // A hierarchy of its own: this test stops the server.
  auto pki = rix::testing::RevocationPki::create();
  ASSERT_THAT(pki, Succeeded());
  rix::testing::isolateTrust(env, dir, (*pki)->file("root.pem"));
  // The signed image and its trust root both come from this test's own hierarchy.
  const fs::path in = dir.write("in.exe", makePeImage());
  const fs::path file = dir.path() / "app.exe";
  ASSERT_THAT(rix::testing::signImageAs(**pki, in, file, "signer-good"), Succeeded());

  // The first online check fetches the CRLs while the server is up. After it stops, the online and
  // cached checks must still pass from what that fetch stored.
  EXPECT_THAT(verifyFileTrust(file, kOnline), Succeeded());
  (*pki)->server().stop();
  EXPECT_THAT(verifyFileTrust(file, kOnline), Succeeded());
  EXPECT_THAT(verifyFileTrust(file, kCached), Succeeded());
  // Without the cache an online check cannot reach the server.
  env.set("RIX_CRL_CACHE_DIR", (dir.path() / "other-cache").string());
  EXPECT_THAT(verifyFileTrust(file, kOnline), RefusedWith(kCertERevocationFailure));
}

#endif

}  // namespace
}  // namespace rix::platform
