// The sync-payload tool run as its users run it; its payloads parse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "payload/payload.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/signing/signing.h"
#include "support/temp_dir.h"

namespace rix::sync::payload {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::pkiFile;
using ::testing::HasSubstr;
using ::testing::Not;

struct ToolRun {
  int status;
  std::string output;  // standard output and error
};

ToolRun tool(const std::string& args) {
  std::string cmd = std::string(SYNC_BINARY_DIR) + "/bin/sync-payload " + args + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ToolRun r{-1, {}};
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  r.status = pclose(pipe);
  return r;
}

class SyncPayloadTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::rix::testing::trustTestRoot(); }

  std::string signing(const std::string& stem) {
    return "--sign-key " + pkiFile(stem + ".key.pem").string() + " --chain " + pkiFile(stem + ".chain.pem").string();
  }

  ::rix::testing::TestKey key_ = ::rix::testing::makePayloadKey();
  ::rix::testing::TempDir dir_;
  std::string in_ = dir_.write("news.js", "console.log('news');\n").string();
  std::string out_ = (dir_.path() / "news.dll").string();
};

TEST_F(SyncPayloadTool, WritesPayloadsThatParse) {
  struct Case {
    const char* stem;
    const char* flags;
  } cases[] = {
      {"signer-ec256", ""},
      {"signer-ec521", "--alg es512 --iat 0"},
      {"signer-rsa2048", "--alg RS256"},
      {"signer-rsa3072", "--alg PS384 --iat 1700000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ToolRun r = tool("--key " + key_.base64 + " " + signing(c.stem) + " " + c.flags + " " + in_ + " " + out_);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("wrote " + out_));
    EXPECT_EQ(ParseWith(out_, {}, key_.base64), "console.log('news');\n");
  }
  // The key may come from a file instead of the command line.
  std::string keyFile = dir_.write("key.txt", key_.base64 + "\n").string();
  ToolRun r = tool("--key-file " + keyFile + " " + signing("signer-ec384") + " " + in_ + " " + out_);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ParseWith(out_, {}, key_.base64), "console.log('news');\n");
}

TEST_F(SyncPayloadTool, RefusesAndNeverShowsTheKey) {
  std::string empty = dir_.write("empty.js", "").string();
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"--key " + key_.base64 + " " + signing("signer-ec256") + " --alg RS256 " + in_ + " " + out_,
       "algorithm RS256 (-257) needs an RSA key"},
      {"--key " + key_.base64 + " " + signing("signer-ec256") + " --alg ES384 " + in_ + " " + out_,
       "does not fit an EC2 key on curve P-256"},
      {"--key " + key_.base64 + " " + signing("signer-ec256") + " --alg HS256 " + in_ + " " + out_,
       "unknown signature algorithm HS256"},
      {"--key " + key_.base64 + " --sign-key " + pkiFile("signer-ec384.key.pem").string() + " --chain " +
           pkiFile("signer-ec256.chain.pem").string() + " " + in_ + " " + out_,
       "the signing key does not belong to the first certificate of the chain"},
      {"--key " + key_.base64 + " " + signing("signer-ec256") + " " + empty + " " + out_,
       "JavaScript source is empty"},
      {"--key " + key_.base64.substr(0, 20) + " " + signing("signer-ec256") + " " + in_ + " " + out_,
       "invalid crypto key: expected 32 decoded bytes for A256GCM, got 15"},
      {signing("signer-ec256") + " " + in_ + " " + out_, "--key or --key-file is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRun r = tool(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.output, HasSubstr(c.message));
    EXPECT_THAT(r.output, Not(HasSubstr(key_.base64.substr(0, 20))));
  }
  EXPECT_FALSE(std::filesystem::exists(out_));
}

}  // namespace
}  // namespace rix::sync::payload
