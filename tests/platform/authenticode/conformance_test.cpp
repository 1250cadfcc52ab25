// Our verdict against osslsigncode's on the same files with the same root:
// signed, tampered, extended and unsigned images of both PE formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/authenticode.h"
#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using rix::testing::pkiFile;
using rix::testing::Succeeded;

TEST(AuthenticodeConformance, VerdictMatchesOsslsigncode) {
  rix::testing::ScopedEnv env;
  rix::testing::TempDir dir;
  // Both verifiers trust only the test root.
  rix::testing::isolateTrust(env, dir, pkiFile("root.pem"));

  std::vector<fs::path> corpus;
  struct Signing {
    const char* leaf;
    const char* hash;
  } signings[] = {
      {"signer-ec256", "sha256"},   {"signer-rsa2048", "sha1"},   {"signer-ec384", "sha384"},
      {"signer-rsa3072", "sha512"}, {"signer-two-orgs", "sha256"}, {"signer-untrusted", "sha256"},
      {"signer-expired", "sha256"}, {"signer-not-yet-valid", "sha256"}, {"signer-server-eku", "sha256"},
  };
  int n = 0;
  // For each PE format the corpus holds one unsigned image. For each of the nine signings it adds
  // a signed file, a copy with bytes appended and a copy with one code bit flipped, giving 2 × (1
  // + 9 × 3) = 56 files.
  for (bool plus : {false, true}) {
    corpus.push_back(dir.write(fmt::format("unsigned-{}.exe", plus), rix::testing::makePeImage({.pe32Plus = plus})));
    for (const auto& s : signings) {
      // n runs from 1 to 18 across both formats, so each input gets a distinct seed and file name.
      const fs::path in = dir.write(fmt::format("in-{}.exe", ++n),
                                    rix::testing::makePeImage({.pe32Plus = plus, .codeSize = 0x800, .seed = 7u + n}));
      const fs::path out = dir.path() / fmt::format("{}-{}-{}.exe", s.leaf, s.hash, plus);
      ASSERT_THAT(rix::testing::signImageAs(in, out, s.leaf, s.hash), Succeeded());
      corpus.push_back(out);

      std::ifstream f(out, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      corpus.push_back(dir.write(out.stem().string() + "-appended.exe", bytes + "appended"));
      // The tampered copy is made after the appended one is written, so it carries no appended
      // suffix.
      bytes[rix::testing::kPeCodeOffset + 0x100] ^= 0x04;
      corpus.push_back(dir.write(out.stem().string() + "-tampered.exe", bytes));
    }
  }

  int accepted = 0;
  for (const fs::path& file : corpus) {
    SCOPED_TRACE(file.filename().string());
    // osslsigncode's verdict with the same root. A failure to run it stops the test rather than
    // counting as a refusal.
    auto theirs = rix::testing::osslsigncodeAccepts(file, pkiFile("root.pem"));
    ASSERT_THAT(theirs, Succeeded());
    // Revocation is not checked, so only the chain and digest decide.
    const bool ours = verifyFileTrust(file, {kRevokeNone, kSaferFlag}).has_value();
    EXPECT_EQ(ours, *theirs);
    // The expected total is 2 × 5: five accepted files per PE format out of the 56.
    accepted += ours ? 1 : 0;
  }
  // Both kinds of verdict are in the corpus.
  EXPECT_EQ(accepted, 2 * 5);
}

}  // namespace
}  // namespace rix::platform
