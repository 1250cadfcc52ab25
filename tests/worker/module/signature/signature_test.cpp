/*
 * Checks the signature module from two sides: describeCertificate, which turns DER bytes and a
 * moment in time into names, serial, algorithm and validity flags, and getFileSignature with
 * verifyFileSignature, which read the signer of a PE image and give a verdict on it. The file
 * tests build signed images in a temporary directory with trust narrowed by isolateTrust. That
 * trust is either the build's own root or, when a verdict must pass the configured revocation
 * check, a bundle that adds the shared revocation hierarchy's root. The tests show that describing
 * and verifying are separate: a described signer may still fail verification, and unsigned input
 * is described as nothing rather than as an error.
 */
#include "worker/module/signature/signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/temp_dir.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::pkiFile;
using rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;
using Clock = std::chrono::system_clock;

// Reads a timestamp in the YYYY-MM-DDTHH:MM:SSZ form the descriptions use, as UTC through timegm
// so the local time zone cannot shift it; text that does not parse is recorded as a test failure,
// but a time is still returned from whatever tm holds.
Clock::time_point parseUtc(const std::string& text) {
  std::tm tm{};
  EXPECT_NE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << text;
  return Clock::from_time_t(timegm(&tm));
}

TEST(DescribeCertificate, WritesNamesInTheirStringForm) {
  // One fixture whose subject and issuer are the same name full of characters that need escaping,
  // so both fields are checked against one expected string.
  auto d = describeCertificate(rix::testing::certificateDer(pkiFile("describe-rich.pem")), Clock::now());
  ASSERT_THAT(d, Succeeded());
  // Expected form: attributes separated by commas, the two OU values of one multi-valued attribute
  // joined by '+', special characters and leading or trailing spaces backslash-escaped, a leading
  // '#' escaped, and an attribute without a short name given as its dotted OID with a '#' hex
  // encoding.
  const std::string name =
      "SERIALNUMBER=12345,CN=\\ Lead \\\"Q\\\" \\<x\\>\\; y\\\\z\\ ,OU=Dev+OU=Ops,O=Example\\, Ltd,POSTALCODE=97000,"
      "STREET=1 Main St,L=\\#5,ST=Oregon,C=US,1.2.840.113549.1.9.1=#160f646576406578616d706c652e636f6d";
  EXPECT_EQ(d->subject, name);
  EXPECT_EQ(d->issuer, name);
  // commonName is the unescaped value and keeps its leading and trailing spaces.
  EXPECT_EQ(d->commonName, " Lead \"Q\" <x>; y\\z ");
  EXPECT_EQ(d->organization, "Example, Ltd");
  EXPECT_EQ(d->serialNumber, "AB");  // 02 02 00 AB in DER
  EXPECT_EQ(d->signatureAlgorithm, "SHA256-RSA");
  EXPECT_THAT(d->notBefore, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));

  // An RSA-PSS signature is named apart from plain RSA.
  auto pss = describeCertificate(rix::testing::certificateDer(pkiFile("describe-pss.pem")), Clock::now());
  ASSERT_THAT(pss, Succeeded());
  EXPECT_EQ(pss->signatureAlgorithm, "SHA256-RSAPSS");
}

TEST(DescribeCertificate, SerialNumbersKeepTheirSign) {
  // The DER is patched in place so that only the sign of the serial changes.
  std::vector<std::uint8_t> der = rix::testing::certificateDer(pkiFile("describe-rich.pem"));
  // The serial is only described, so the signature need not match.
  const std::uint8_t positive[] = {0x02, 0x02, 0x00, 0xab};
  auto at = std::search(der.begin(), der.end(), std::begin(positive), std::end(positive));
  ASSERT_NE(at, der.end());
  // 00 AB becomes FF 55, the two-byte two's complement of 0xAB (0x10000 - 0xFF55 = 0xAB), so the
  // description must show a minus sign rather than the unsigned value 0xFF55.
  at[2] = 0xff;
  at[3] = 0x55;  // -0xAB
  auto d = describeCertificate(der, Clock::now());
  ASSERT_THAT(d, Succeeded());
  EXPECT_EQ(d->serialNumber, "-AB");
}

TEST(DescribeCertificate, ValidityEndsAreInclusive) {
  const auto der = rix::testing::certificateDer(pkiFile("signer-ec256.pem"));
  auto d = describeCertificate(der, Clock::now());
  ASSERT_THAT(d, Succeeded());
  // Bounds read back from the description, at one-second resolution.
  const Clock::time_point from = parseUtc(d->notBefore);
  const Clock::time_point to = parseUtc(d->notAfter);
  // validNow and expired are separate flags: a second before notBefore both are false, so "not yet
  // valid" is not "expired".
  struct Case {
    Clock::time_point now;
    bool validNow, expired;
  } cases[] = {
      {from - std::chrono::seconds(1), false, false},
      {from, true, false},
      {to, true, false},
      {to + std::chrono::milliseconds(1), false, true},
  };
  // Each moment is described afresh; both ends count as valid, and one millisecond past notAfter
  // is already expired.
  for (const auto& c : cases) {
    auto at = describeCertificate(der, c.now);
    ASSERT_THAT(at, Succeeded());
    EXPECT_EQ(at->validNow, c.validNow);
    EXPECT_EQ(at->expired, c.expired);
  }
  // Five bytes that do not form a certificate give the fixed "malformed certificate" error rather
  // than a partial description.
  EXPECT_THAT(describeCertificate(std::vector<std::uint8_t>{0x30, 0x03, 0x02, 0x01, 0x01}, Clock::now()),
              FailedWithMessage("malformed certificate"));
}

// Gives each test a temporary directory for images and an environment whose trust SetUp narrows
// with isolateTrust to the build's root.pem.
class FileSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override { rix::testing::isolateTrust(env_, dir_, pkiFile("root.pem")); }
  // Signs a freshly made PE image as the named leaf: the unsigned copy goes to in-<leaf>.exe and
  // the signed one to <leaf>.exe, whose path is returned even when signing failed, so the failure
  // shows as an expectation.
  fs::path sign(const std::string& leaf) {
    const fs::path in = dir_.write("in-" + leaf + ".exe", rix::testing::makePeImage());
    const fs::path out = dir_.path() / (leaf + ".exe");
    EXPECT_THAT(rix::testing::signImageAs(in, out, leaf), Succeeded());
    return out;
  }
  // A file the configured (online) revocation check accepts: its signer's
  // CRLs are served. The build's root stays trusted beside that hierarchy's.
  fs::path signWithCrl(const std::string& leaf) {
    // When the shared hierarchy cannot be had, the test is marked failed and an empty path is
    // returned.
    auto pki = rix::testing::sharedRevocationPki();
    EXPECT_THAT(pki, Succeeded());
    if (!pki) return {};
    // The two PEM files are concatenated into roots.pem, and trust is narrowed again to that
    // bundle, replacing what SetUp set.
    std::ifstream a(pkiFile("root.pem")), b((*pki)->file("root.pem"));
    const std::string roots = std::string(std::istreambuf_iterator<char>(a), {}) +
                              std::string(std::istreambuf_iterator<char>(b), {});
    rix::testing::isolateTrust(env_, dir_, dir_.write("roots.pem", roots));
    const fs::path out = dir_.path() / (leaf + ".exe");
    // The image is signed with the shared hierarchy's keys rather than the build's.
    EXPECT_THAT(rix::testing::signImageAs(**pki, dir_.write("in-" + leaf + ".exe", rix::testing::makePeImage()), out,
                                          leaf),
                Succeeded());
    return out;
  }
  rix::testing::ScopedEnv env_;
  rix::testing::TempDir dir_;
};

TEST_F(FileSignatureTest, DescribesTheSignerOfASignedFile) {
  // getFileSignature answers a result holding an optional: success with a value for a signed file,
  // hence the double dereference.
  auto d = getFileSignature(sign("signer-two-orgs"));
  ASSERT_THAT(d, Succeeded());
  ASSERT_TRUE(d->has_value());
  const SignatureDescription& s = **d;
  EXPECT_EQ(s.subject, "CN=signer-two-orgs,O=Brindle Software Inc.+O=Rix Labs");
  EXPECT_EQ(s.issuer, "CN=Rix Test Code Signing CA,O=Brindle Software Inc.");
  EXPECT_EQ(s.commonName, "signer-two-orgs");
  // organization is the organizations list joined with ", ", taken from the two O values of one
  // multi-valued attribute.
  EXPECT_EQ(s.organization, "Brindle Software Inc., Rix Labs");
  EXPECT_THAT(s.organizations, ElementsAre("Brindle Software Inc.", "Rix Labs"));
  EXPECT_EQ(s.signatureAlgorithm, "ECDSA-SHA256");
  // The serial is upper-case hex without leading zeros; the thumbprint is the 40 hex digits of a
  // SHA-1 digest.
  EXPECT_THAT(s.serialNumber, MatchesRegex("[1-9A-F][0-9A-F]*"));
  EXPECT_THAT(s.thumbprintSha1, MatchesRegex("[0-9A-F]{40}"));
  EXPECT_TRUE(s.validNow);
  EXPECT_FALSE(s.expired);

  std::vector<std::string> keys;
  // entries() yields one key/value pair for each of the twelve described fields; their order is
  // not checked.
  for (const auto& [key, value] : s.entries()) keys.push_back(key);
  EXPECT_THAT(keys, UnorderedElementsAre("subject", "issuer", "commonName", "organization", "organizations",
                                         "serialNumber", "notBefore", "notAfter", "validNow", "expired",
                                         "signatureAlgorithm", "thumbprintSha1"));
}

TEST_F(FileSignatureTest, DescriptionAndVerdictAreIndependent) {
  const fs::path good = signWithCrl("signer-good");
  // Only this file's signer has CRLs served, so only it can pass the revocation check the verdict
  // runs.
  EXPECT_EQ(verifyFileSignature(good), true);

  auto expired = getFileSignature(sign("signer-expired"));
  ASSERT_THAT(expired, Succeeded());
  ASSERT_TRUE(expired->has_value());
  EXPECT_TRUE((*expired)->expired);
  EXPECT_FALSE((*expired)->validNow);
  // The expired signer is still fully described, yet the verdict is false; signing again rewrites
  // the same output path.
  EXPECT_EQ(verifyFileSignature(sign("signer-expired")), false);

  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Flipping one bit in the image's code leaves the signature structure readable, so the signer is
  // still described while the verdict turns false.
  bytes[rix::testing::kPeCodeOffset + 9] ^= 0x20;
  const fs::path tampered = dir_.write("tampered.exe", bytes);
  auto described = getFileSignature(tampered);
  ASSERT_THAT(described, Succeeded());
  ASSERT_TRUE(described->has_value());
  EXPECT_EQ((*described)->commonName, "signer-good");
  EXPECT_EQ(verifyFileSignature(tampered), false);
}

TEST_F(FileSignatureTest, NothingToDescribeIsNoError) {
  // An unsigned PE, a text file and an empty file each give success with no value, and a false
  // verdict rather than an error.
  for (const fs::path& file : {dir_.write("plain.exe", rix::testing::makePeImage()),
                               dir_.write("readme.txt", "plain text\n"), dir_.write("empty.bin", "")}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(getFileSignature(file), std::nullopt);
    EXPECT_EQ(verifyFileSignature(file), false);
  }
}

TEST_F(FileSignatureTest, AMissingFileIsTheStatusError) {
  const fs::path missing = dir_.path() / "gone.exe";
  // The error is built from the failed stat: the path, then the lower-case system message.
  const std::string message = "stat " + missing.string() + ": no such file or directory";
  EXPECT_THAT(getFileSignature(missing), FailedWithMessage(message));
  EXPECT_THAT(verifyFileSignature(missing), FailedWithMessage(message));
  EXPECT_THAT(verifyFileSignature(missing), FailedWith(common::errors::Kind::NotFound));
  // The code carried is 2, the POSIX errno for a missing file.
  EXPECT_EQ(common::errors::codeOf(getFileSignature(missing).error()), 2);
}

}  // namespace
}  // namespace rix::sync::worker::module
