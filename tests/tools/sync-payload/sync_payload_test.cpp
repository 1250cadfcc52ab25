// The sync-payload tool run as its users run it; its payloads parse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "payload/payload.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/signing/signing.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::sync::payload {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::pkiFile;
using ::testing::HasSubstr;
using ::testing::Not;

// The tool run with `args`; its standard output and error together.
::rix::testing::ProgramExit tool(std::vector<std::string> args) {
  // The tool's path is built from the SYNC_BINARY_DIR macro; standard error is appended to
  // standard output so each check searches a single string.
  args.insert(args.begin(), std::string(SYNC_BINARY_DIR) + "/bin/sync-payload");
  auto run = ::rix::testing::runProgram(args);
  run.out += run.err;
  return run;
}

class SyncPayloadTool : public ::testing::Test {
 protected:
  // Every test in this fixture starts with the test root trusted, through env_, which lives as
  // long as the fixture.
  void SetUp() override { ::rix::testing::trustTestRoot(env_); }

  ::rix::testing::ScopedEnv env_;

  std::vector<std::string> signing(const std::string& stem) {
    // Signer files are chosen by stem: <stem>.key.pem is the signing key and <stem>.chain.pem the
    // chain.
    return {"--sign-key", pkiFile(stem + ".key.pem").string(), "--chain", pkiFile(stem + ".chain.pem").string()};
  }

  // --key KEY, the signer's files, `flags`, in.js and out.dll.
  std::vector<std::string> args(const std::string& stem, std::vector<std::string> flags = {}) {
    // The key goes in as its base64 text, and the input and output paths come last as positional
    // arguments. RefusesAndNeverShowsTheKey relies on that layout when it edits index 1, the
    // second-to-last element or the first two.
    std::vector<std::string> out = {"--key", key_.base64};
    for (auto& s : signing(stem)) out.push_back(s);
    out.insert(out.end(), flags.begin(), flags.end());
    out.push_back(in_);
    out.push_back(out_);
    return out;
  }

  ::rix::testing::TestKey key_ = ::rix::testing::makePayloadKey();
  ::rix::testing::TempDir dir_;
  // Members initialise in declaration order, so dir_ exists before in_ writes news.js into it and
  // out_ names news.dll beside it.
  std::string in_ = dir_.write("news.js", "console.log('news');\n").string();
  std::string out_ = (dir_.path() / "news.dll").string();
};

TEST_F(SyncPayloadTool, WritesPayloadsThatParse) {
  struct Case {
    const char* stem;
    std::vector<std::string> flags;
  } cases[] = {
      {"signer-ec256", {}},
      {"signer-ec521", {"--alg", "es512", "--iat", "0"}},
      {"signer-rsa2048", {"--alg", "RS256"}},
      {"signer-rsa3072", {"--alg", "PS384", "--iat", "1700000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    // Each signer is paired with a fitting algorithm, and es512 in lower case is accepted; iat may
    // be given explicitly, even 0.
    auto r = tool(args(c.stem, c.flags));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("wrote " + out_));
    // Every case overwrites the same out_, so parsing with the same key must give back the file
    // just written, byte for byte.
    EXPECT_EQ(ParseWith(out_, {}, key_.base64), "console.log('news');\n");
  }
  // The key may come from a file instead of the command line.
  std::vector<std::string> fromFile = {"--key-file", dir_.write("key.txt", key_.base64 + "\n").string()};
  for (auto& s : signing("signer-ec384")) fromFile.push_back(s);
  fromFile.push_back(in_);
  fromFile.push_back(out_);
  // The trailing newline written into key.txt must not spoil the key.
  auto r = tool(fromFile);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ParseWith(out_, {}, key_.base64), "console.log('news');\n");
}

TEST_F(SyncPayloadTool, RefusesAndNeverShowsTheKey) {
  std::vector<std::string> emptySource = args("signer-ec256");
  // Index size() - 2 is the input path, so this swaps in an empty source.
  emptySource[emptySource.size() - 2] = dir_.write("empty.js", "").string();
  // The ec384 signing key is paired with the ec256 chain.
  std::vector<std::string> mismatch = {"--key", key_.base64, "--sign-key", pkiFile("signer-ec384.key.pem").string(),
                                       "--chain", pkiFile("signer-ec256.chain.pem").string(), in_, out_};
  std::vector<std::string> shortKey = args("signer-ec256");
  // Index 1 is the value after --key; 20 base64 characters decode to 15 bytes, the count the
  // expected message names.
  shortKey[1] = key_.base64.substr(0, 20);
  std::vector<std::string> noKey = args("signer-ec256");
  // Removing the first two elements drops --key and its value.
  noKey.erase(noKey.begin(), noKey.begin() + 2);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {args("signer-ec256", {"--alg", "RS256"}), "algorithm RS256 (-257) needs an RSA key"},
      {args("signer-ec256", {"--alg", "ES384"}), "does not fit an EC2 key on curve P-256"},
      {args("signer-ec256", {"--alg", "HS256"}), "unknown signature algorithm HS256"},
      {mismatch, "the signing key does not belong to the first certificate of the chain"},
      {emptySource, "JavaScript source is empty"},
      {shortKey, "invalid crypto key: expected 32 decoded bytes for A256GCM, got 15"},
      {noKey, "--key or --key-file is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = tool(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr(c.message));
    // The first 20 characters of the key, which is all shortKey carries, must not appear in any
    // failure output.
    EXPECT_THAT(r.out, Not(HasSubstr(key_.base64.substr(0, 20))));
  }
  // dir_ is fresh for this test, so an out_ here could only come from one of the failing runs.
  EXPECT_FALSE(std::filesystem::exists(out_));
}

}  // namespace
}  // namespace rix::sync::payload
