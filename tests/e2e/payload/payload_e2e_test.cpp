// A worker payload made with sync-payload, run by sync-run through the same
// host the commands use: it runs only when its signature, chain, signer and
// encryption all check out.
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pki.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix {
namespace {

using ::testing::HasSubstr;
using testing::pkiFile;
using testing::ProgramExit;
using testing::runProgram;

// Directory of the built programs; seal and run put it in front of each tool name.
const std::string kBin = std::string(SYNC_BINARY_DIR) + "/bin/";
// The payload key compiled into this test build; it may be empty, and the first test then checks
// that sync-run refuses every payload.
constexpr std::string_view kBuildKey = SYNC_TEST_PAYLOAD_KEY;
// Any well-formed key, for payloads the build's key cannot open.
const std::string kOtherKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Each test gets fresh temporary directories: dir_ holds the sources and the sealed payloads, and
// registry_ is the store sync-run is pointed at.
class PayloadE2E : public ::testing::Test {
 protected:
  // Writes the source to name.js and has sync-payload seal it into name.dll with the given key and
  // the signer's key and chain from the test PKI. The output path is returned whatever the exit
  // status; a failed seal is only a non-fatal expectation failure.
  std::string seal(const std::string& name, const std::string& source, const std::string& signer,
                   const std::string& key) {
    std::string in = dir_.write(name + ".js", source).string();
    std::string out = (dir_.path() / (name + ".dll")).string();
    ProgramExit r = runProgram({kBin + "sync-payload", "--key", key, "--sign-key", pkiFile(signer + ".key.pem"),
                                "--chain", pkiFile(signer + ".chain.pem"), in, out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return out;
  }
  ProgramExit run(const std::string& file) {
    // SSL_CERT_FILE names the test PKI's root.pem, so the chains are checked against that root.
    return runProgram({kBin + "sync-run", file}, {},
                      {{"SSL_CERT_FILE=" + pkiFile("root.pem").string(),
                        "RIX_REGISTRY_DIR=" + registry_.path().string()}});
  }
  // A build without a key still needs a well-formed --key for sealing; its payloads then only
  // serve to show the refusal.
  std::string buildKey() const { return kBuildKey.empty() ? kOtherKey : std::string(kBuildKey); }

  testing::TempDir dir_, registry_;
};

TEST_F(PayloadE2E, ASignedPayloadRunsWithTheBuildKey) {
  std::string stop = seal("stop", "(config) => false", "signer-ec256", buildKey());
  std::string go = seal("go", "function run(config) { return true; }", "signer-rsa2048", buildKey());
  if (kBuildKey.empty()) {
    // A build without a payload key runs no payload at all.
    ProgramExit r = run(stop);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("missing crypto key"));
    return;
  }
  // A worker that returns false makes sync-run exit 3, apart from the 1 that means the payload was
  // refused.
  EXPECT_EQ(run(stop).status, 3);
  EXPECT_EQ(run(go).status, 0);
}

TEST_F(PayloadE2E, UntrustedOrUnreadablePayloadsNeverRun) {
  struct Case {
    const char* name;
    const char* signer;
    bool otherKey;
    bool tamper;
    const char* err;
  } cases[] = {
      {"other-org", "signer-other-org", false, false, "untrusted sync worker \"other-org.dll\""},
      {"untrusted-root", "signer-untrusted", false, false, "untrusted sync worker \"untrusted-root.dll\""},
      {"tampered", "signer-ec256", false, true, "untrusted sync worker \"tampered.dll\""},
      {"wrong-key", "signer-ec256", true, false, "wrong-key.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the wrong-key case seals with kOtherKey, which the build's key cannot open.
    std::string file = seal(c.name, "(config) => false", c.signer, c.otherKey ? kOtherKey : buildKey());
    if (c.tamper) {  // one bit of the signature
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      // The get advances the shared file position, so seekp must rewind to the same byte, or put
      // would overwrite the next one.
      f.seekg(-8, std::ios::end);
      char byte = 0;
      f.get(byte);
      f.seekp(-8, std::ios::end);
      f.put(static_cast<char>(byte ^ 0x01));
    }
    ProgramExit r = run(file);
    // Every refusal exits 1; only the wrong-key case checks for nothing beyond the file's name.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

}  // namespace
}  // namespace rix
