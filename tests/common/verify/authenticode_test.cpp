// Executable trust policy over files signed with the test PKI.
#include "common/verify/authenticode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "platform/authenticode.h"
#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/temp_dir.h"

namespace rix::common::verify {
namespace {

namespace fs = std::filesystem;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::pkiFile;
using rix::testing::Succeeded;
using ::testing::HasSubstr;

// The thumbprint of a PEM certificate, computed independently.
std::string thumbprintOf(const fs::path& pem) {
  // Hashes the DER bytes with SHA-1 and prints each of the 20 digest bytes as two uppercase hex
  // digits, giving 40 characters with no separators, the same form SignerThumbprint returns.
  const std::vector<std::uint8_t> der = rix::testing::certificateDer(pem);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der.data(), der.size(), digest);
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02X}", b);
  return hex;
}

std::string withColonsLowerCase(const std::string& hex) {
  std::string out;
  // Assumes an even-length input, since hex[i + 1] is read for every pair; for example AB12
  // becomes ab:12.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) out += ':';
    out += static_cast<char>(std::tolower(hex[i]));
    out += static_cast<char>(std::tolower(hex[i + 1]));
  }
  return out;
}

class VerifyPolicyTest : public ::testing::Test {
 protected:
  // isolateTrust receives the environment guard, the temporary directory and root.pem, and the
  // signing helpers below write into that same directory.
  void SetUp() override { rix::testing::isolateTrust(env_, dir_, pkiFile("root.pem")); }
  fs::path signedBy(const std::string& leaf) {
    const fs::path in = dir_.write("in/" + leaf + ".exe", rix::testing::makePeImage());
    const fs::path out = dir_.path() / "bin" / (leaf + ".exe");
    fs::create_directories(out.parent_path());
    // EXPECT rather than ASSERT: a signing failure is recorded but the path is still returned, so
    // the checks that follow run against an unsigned file.
    EXPECT_THAT(rix::testing::signImageAs(in, out, leaf), Succeeded());
    return out;
  }
  // Revocation off, as the build's PKI names no CRLs.
  Result<std::string> verify(const fs::path& file, const std::vector<std::string>& signers,
                             const std::optional<std::vector<std::string>>& thumbprints = std::nullopt,
                             const ConfiguredTrust& configured = {"disabled", {}}) {
    // An empty mode and runtime false leave the revocation mode to the configured trust, which
    // here defaults to disabled; thumbprints stays nullopt unless a test pins.
    return verifyNodeExecutableWith(configured, file, signers, thumbprints, "", false);
  }

  rix::testing::ScopedEnv env_;
  rix::testing::TempDir dir_;
};

TEST_F(VerifyPolicyTest, ChainFailuresNameTheFileByItsBaseName) {
  const fs::path missing = dir_.path() / "bin" / "missing.exe";
  auto r = verifyAuthenticodeChain(missing, "disabled");
  // Only the base name appears in the message, and a missing file keeps the NotFound kind.
  EXPECT_THAT(r, FailedWithMessage("unable to verify authenticode signature for missing.exe: No such file or directory"));
  EXPECT_THAT(r, FailedWith(errors::Kind::NotFound));

  const fs::path plain = dir_.write("bin/plain.exe", rix::testing::makePeImage());
  r = verifyAuthenticodeChain(plain, "disabled");
  EXPECT_THAT(r, FailedWithMessage(
                     "authenticode signature verification failed for plain.exe: No signature was present in the subject."));
  // Beyond the text, the error code must equal the platform trust code for a missing signature.
  EXPECT_EQ(errors::codeOf(r.error()), platform::trustCode(platform::kTrustENoSignature));

  EXPECT_THAT(verifyAuthenticodeChain(signedBy("signer-untrusted"), "disabled"),
              FailedWithMessage(HasSubstr("failed for signer-untrusted.exe: A certificate chain processed, but "
                                          "terminated in a root certificate which is not trusted")));
  EXPECT_THAT(verifyAuthenticodeChain(signedBy("signer-ec256"), "disabled"), Succeeded());
}

TEST_F(VerifyPolicyTest, SignerOrganisationMustBeAllowed) {
  // A signer list of blanks only falls back to the three default organisations. Configured names
  // are trimmed and matched ignoring case, a certificate without an organisation is matched on its
  // common name, and the refusal lists the configured names trimmed with blanks removed.
  struct Case {
    const char* leaf;
    std::vector<std::string> signers;
    const char* organization;  // or the expected message
    bool allowed;
  } cases[] = {
      {"signer-ec256", {}, "Brindle Software Inc.", true},
      {"signer-ec256", {" ", "\t"}, "Brindle Software Inc.", true},
      {"signer-two-orgs", {}, "Brindle Software Inc.", true},
      {"signer-cn-only", {}, "Node.js Foundation", true},
      {"signer-cn-only", {"  node.JS foundation "}, "Node.js Foundation", true},
      {"signer-ec256", {"  openjs foundation "},
       "code signer \"Brindle Software Inc.\" is not allowed (allowed signers: openjs foundation)", false},
      {"signer-other-org", {},
       "code signer \"Other Vendor Ltd\" is not allowed (allowed signers: Brindle Software Inc., OpenJS Foundation, "
       "Node.js Foundation)",
       false},
      {"signer-no-org", {"Acme", " "}, "code signer \"signer-no-org\" is not allowed (allowed signers: Acme)", false},
      {"signer-anonymous", {}, "unable to verify code signer for signer-anonymous.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    auto r = verify(signedBy(c.leaf), c.signers);
    if (c.allowed) {
      // On success verify returns the organisation it matched.
      EXPECT_EQ(r, c.organization);
    } else {
      EXPECT_THAT(r, FailedWithMessage(c.organization));
    }
  }
}

TEST_F(VerifyPolicyTest, ThumbprintPinning) {
  const fs::path file = signedBy("signer-ec256");
  const std::string mine = thumbprintOf(pkiFile("signer-ec256.pem"));
  const std::string other = thumbprintOf(pkiFile("signer-ec384.pem"));
  // SignerThumbprint gives the same uppercase, separator-free hex as thumbprintOf.
  EXPECT_EQ(SignerThumbprint(file), mine);
  EXPECT_EQ(SignerOrganization(file), "Brindle Software Inc.");

  // Pins match ignoring case and colons, and one matching entry among several is enough; the
  // refusal quotes the signer's thumbprint in uppercase.
  EXPECT_THAT(verify(file, {}, std::vector<std::string>{withColonsLowerCase(mine)}), Succeeded());
  EXPECT_THAT(verify(file, {}, std::vector<std::string>{other, mine}), Succeeded());
  EXPECT_THAT(verify(file, {}, std::vector<std::string>{withColonsLowerCase(other)}),
              FailedWithMessage("signer thumbprint \"" + mine + "\" is not pinned (allowed thumbprints configured)"));
  // Entries of separators only: pinning is off.
  EXPECT_THAT(verify(file, {}, std::vector<std::string>{" : ", ""}), Succeeded());

  // No list given: the setting applies; a given empty list overrides it.
  const ConfiguredTrust pinnedElsewhere{"disabled", {other}};
  // A nullopt list falls back to the configured pins, while an explicit empty list turns pinning
  // off even when the configuration has pins.
  EXPECT_THAT(verify(file, {}, std::nullopt, pinnedElsewhere), FailedWithMessage(HasSubstr("is not pinned")));
  EXPECT_THAT(verify(file, {}, std::vector<std::string>{}, pinnedElsewhere), Succeeded());
  EXPECT_THAT(verify(file, {}, std::nullopt, {"disabled", {}}), Succeeded());
}

TEST_F(VerifyPolicyTest, UnsignedFilesHaveNoSignerOrThumbprint) {
  const fs::path plain = dir_.write("bin/plain.exe", rix::testing::makePeImage());
  // For an unsigned or missing file these two lookups give empty strings rather than errors.
  EXPECT_EQ(SignerOrganization(plain), "");
  EXPECT_EQ(SignerThumbprint(plain), "");
  EXPECT_EQ(SignerThumbprint(dir_.path() / "missing.exe"), "");
  EXPECT_THAT(signingCertificate(plain), FailedWithMessage("Cannot find the requested object."));
  // A real pin needs a certificate and fails on an unsigned file, but a list of separators only
  // sets no pin and succeeds without one.
  EXPECT_THAT(enforceAllowedThumbprints(plain, {"AB"}),
              FailedWithMessage("unable to resolve signer thumbprint for plain.exe"));
  EXPECT_THAT(enforceAllowedThumbprints(plain, {":"}), Succeeded());
}

// Which revocation mode a call ends up with, seen through a signer whose
// revocation can never be determined (it names no CRL) and one whose CRL
// lists it, served but not yet cached.
class VerifyModeTest : public VerifyPolicyTest {
 protected:
  // Replaces the base SetUp rather than calling it, so trust is rooted at the revocation PKI's
  // root instead of root.pem; the ASSERT stops before the test body if that PKI cannot be built.
  void SetUp() override {
    auto pki = rix::testing::sharedRevocationPki();
    ASSERT_THAT(pki, Succeeded());
    pki_ = *pki;
    rix::testing::isolateTrust(env_, dir_, pki_->file("root.pem"));
  }
  fs::path signedWithCrl(const std::string& leaf) {
    const fs::path in = dir_.write("in/" + leaf + ".exe", rix::testing::makePeImage());
    const fs::path out = dir_.path() / (leaf + ".exe");
    // Signed through the revocation PKI and written straight under dir_, not under bin.
    EXPECT_THAT(rix::testing::signImageAs(*pki_, in, out, leaf), Succeeded());
    return out;
  }
  // Set in SetUp from sharedRevocationPki before any test body uses it.
  rix::testing::RevocationPki* pki_ = nullptr;
};

TEST_F(VerifyModeTest, ModeResolution) {
  const fs::path noCrl = signedWithCrl("signer-no-cdp");
  const fs::path revoked = signedWithCrl("signer-revoked");
  constexpr const char* kUnknown = "the certificate(s) could not be checked";
  constexpr const char* kRevoked = "explicitly revoked";
  // A given mode is used exactly as written, while the configured one is trimmed and compared
  // ignoring case, as the Cache case shows. The signer without a CDP fails with an unknown status
  // whenever checking runs, and the revoked signer shows that CRLs missing from the cold cache are
  // fetched.
  struct Case {
    const char* name;
    const fs::path& file;
    const char* configured;
    const char* mode;
    bool runtime;
    const char* failure;  // null: trusted
  } cases[] = {
      // A given mode is not parsed: "Online" is not exactly "online", so no
      // revocation checking, and runtime use does not clamp it.
      {"given Online, runtime", noCrl, "online", "Online", true, nullptr},
      {"given online, runtime: cached", noCrl, "disabled", "online", true, kUnknown},
      {"given disabled", revoked, "online", "disabled", false, nullptr},
      {"setting disabled, runtime", revoked, "disabled", "", true, nullptr},
      {"setting off, seed", noCrl, "off", "", false, nullptr},
      {"setting online, seed", noCrl, "online", "", false, kUnknown},
      // The cached mode fetches what the (cold) cache lacks, as online does.
      {"setting online, runtime: cached", revoked, "online", "", true, kRevoked},
      {"setting cache, seed", revoked, " Cache ", "", false, kRevoked},
      {"setting online, seed", revoked, "online", "", false, kRevoked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Default signers and no pins leave the revocation mode as the only thing that varies.
    auto r = verifyNodeExecutableWith({c.configured, {}}, c.file, {}, std::nullopt, c.mode, c.runtime);
    if (c.failure == nullptr) {
      EXPECT_THAT(r, Succeeded());
    } else {
      EXPECT_THAT(r, FailedWithMessage(HasSubstr(c.failure)));
    }
  }
}

}  // namespace
}  // namespace rix::common::verify
