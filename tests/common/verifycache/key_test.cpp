// The signing key and its exported public half.
#include "common/verifycache/key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/verifycache/fixture.h"
#include "platform/read_file.h"
#include "support/matchers.h"

namespace rix::common::verifycache::testing {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A missing file reads as "<missing>", so comparisons fail instead of aborting.
std::string readText(const fs::path& path) { return platform::ReadFile(path).value_or("<missing>"); }

Bytes readBytes(const fs::path& path) {
  const std::string s = readText(path);
  return Bytes(s.begin(), s.end());
}

// Lower-case hex of the payload hash plus a trailing newline, the form expected in the fingerprint
// file.
std::string fingerprintOf(const Bytes& blob) { return fmt::format("{:02x}", fmt::join(hashPayload(blob), "")) + "\n"; }

// Runs each test once with a SoftHSM token and once with software key storage.
class KeyProviderTest : public VerifyCacheTest, public ::testing::WithParamInterface<Provider> {
 protected:
  void SetUp() override { setUpWith(GetParam()); }
  std::string_view providerName() const {
    // The provider name expected on the second line of the key container file.
    return GetParam() == Provider::Token ? platform::kPlatformKeyProvider : platform::kSoftwareKeyProvider;
  }
};

TEST_P(KeyProviderTest, FirstRunCreatesTheKeyInTheFirstUsableProvider) {
  // A verify directory anyone may write is hardened before the key is made.
  fs::create_directories(Dir(dataRoot()));
  // Starts from a verify directory anyone may write.
  fs::permissions(Dir(dataRoot()), fs::perms::all);
  // Blanks and a trailing slash around the data root are accepted.
  ASSERT_THAT(EnsureVerifyKey("  " + dataRoot() + "/ "), Succeeded());
  EXPECT_EQ(fs::status(Dir(dataRoot())).permissions() & (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  const Bytes blob = readBytes(PubKeyPath(dataRoot()));
  ASSERT_EQ(blob.size(), 72u);
  EXPECT_EQ(readText(PubKeyFingerprintPath(dataRoot())), fingerprintOf(blob));
  // A newly made key records its container name and provider on two lines, with no newline after
  // the provider.
  EXPECT_EQ(readText(KeyContainerPath(dataRoot())), fmt::format("{}\n{}", kDefaultKeyContainerName, providerName()));
  EXPECT_TRUE(fs::is_directory(Dir(dataRoot())));

  // Records signed with the key check against the handle and the file alike.
  auto key = openPersistedKey(kDefaultKeyContainerName);
  ASSERT_THAT(key, Succeeded());
  // The payload is signed through the key handle and checked both through the handle and through
  // the exported public key file.
  auto sig = signPayload(*key, asBytes("v3\npayload"));
  ASSERT_THAT(sig, Succeeded());
  EXPECT_EQ(sig->size(), 64u);
  EXPECT_THAT(verifySignatureWithKey(*key, asBytes("v3\npayload"), *sig), Succeeded());
  auto trusted = loadTrustedPublicKey(dataRoot());
  ASSERT_THAT(trusted, Succeeded());
  EXPECT_THAT(verifyCacheSignature(*trusted, asBytes("v3\npayload"), *sig), Succeeded());
  // Changing one byte of the payload makes the file-based check fail.
  EXPECT_THAT(verifyCacheSignature(*trusted, asBytes("v3\npayloaD"), *sig),
              FailedWithMessage("BCryptVerifySignature failed with status 0xc000a000"));

  // A second run changes nothing.
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  // The exported blob is unchanged, so no new key was made.
  EXPECT_EQ(readBytes(PubKeyPath(dataRoot())), blob);
}

TEST_P(KeyProviderTest, ForeignPublicKeyIsReplacedAndEveryRecordDropped) {
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  const Bytes mine = readBytes(PubKeyPath(dataRoot()));
  // One executable record and one script record are planted to see whether re-binding drops them.
  put(cacheEntryRoot("0123"), "Path", std::string("x"));
  put(scriptCacheEntryRoot("4567"), "Path", std::string("y"));

  // Another key's blob with its own fingerprint is accepted: the two files
  // are only checked against each other.
  auto other = provisionKey("Other.Key");
  ASSERT_THAT(other, Succeeded());
  const Bytes foreign = *exportECCPublicBlob(other->key);
  // Exporting the other key overwrites the public key file, and EnsureVerifyKey accepts it and
  // keeps the records because the files agree with each other.
  ASSERT_THAT(exportPublicKey(other->key, PubKeyPath(dataRoot())), Succeeded());
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  EXPECT_EQ(readBytes(PubKeyPath(dataRoot())), foreign);
  EXPECT_EQ(recordCount(), 1u);

  // Without the matching fingerprint it is re-bound to our key.
  ASSERT_THAT(writePubKeyFingerprint(dataRoot(), mine), Succeeded());
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  EXPECT_EQ(readBytes(PubKeyPath(dataRoot())), mine);
  EXPECT_EQ(readText(PubKeyFingerprintPath(dataRoot())), fingerprintOf(mine));
  auto keys = registry::GetSubKeys(cacheRoot());
  ASSERT_THAT(keys, Succeeded());
  EXPECT_TRUE(keys->empty());
  // No temporary file is left beside the public key file.
  EXPECT_FALSE(fs::exists(PubKeyPath(dataRoot()).string() + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Providers, KeyProviderTest, ::testing::Values(Provider::Token, Provider::Software),
                         [](const auto& instance) { return instance.param == Provider::Token ? "Token" : "Software"; });

// A missing fingerprint is rewritten from the existing blob and records survive, unlike the
// mismatch case above.
TEST_F(VerifyCacheTest, FingerprintRepairKeepsRecords) {
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  const Bytes blob = readBytes(PubKeyPath(dataRoot()));
  put(cacheEntryRoot("0123"), "Path", std::string("x"));

  fs::remove(PubKeyFingerprintPath(dataRoot()));
  EXPECT_THAT(loadTrustedPublicKey(dataRoot()), FailedWithMessage("pubkey fingerprint missing"));
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  EXPECT_EQ(readText(PubKeyFingerprintPath(dataRoot())), fingerprintOf(blob));
  EXPECT_EQ(recordCount(), 1u);

  // Case and trailing blanks of the stored text do not matter.
  std::string upper = fingerprintOf(blob);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  // A correct file is written first, then replaced with its upper-case hex minus the newline,
  // followed by blanks.
  ASSERT_THAT(writePubKeyFingerprint(dataRoot(), blob), Succeeded());
  std::ofstream(PubKeyFingerprintPath(dataRoot())) << upper.substr(0, 64) << " \t\n";
  EXPECT_THAT(loadTrustedPublicKey(dataRoot()), Succeeded());
  // A well-formed but wrong fingerprint is rejected when loading, not repaired.
  std::ofstream(PubKeyFingerprintPath(dataRoot())) << std::string(64, '0');
  EXPECT_THAT(loadTrustedPublicKey(dataRoot()), FailedWithMessage("pubkey fingerprint mismatch"));
}

// The name comes from the first non-blank line, trimmed, with blank lines before it skipped;
// blank, empty or missing files give the default name.
TEST_F(VerifyCacheTest, ContainerNameComesFromTheFirstLine) {
  const fs::path file = KeyContainerPath(dataRoot());
  fs::create_directories(file.parent_path());
  struct Case {
    const char* content;
    const char* name;
  } cases[] = {
      {" \n\t", "BrindleSoftware.RIX.VerifyCache"},
      {"", "BrindleSoftware.RIX.VerifyCache"},
      {"  Mine.Key \nMicrosoft Software Key Storage Provider", "Mine.Key"},
      {"\n\nSecond.Line", "Second.Line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(file) << c.content;
    EXPECT_EQ(loadKeyContainerName(dataRoot()), c.name);
  }
  fs::remove(file);
  EXPECT_EQ(loadKeyContainerName(dataRoot()), kDefaultKeyContainerName);
}

TEST_F(VerifyCacheTest, ExistingKeyIsOpenedNotRecreated) {
  // This fixture uses the software provider, so the pre-made key lands there.
  auto existing = provisionKey(kDefaultKeyContainerName);
  ASSERT_THAT(existing, Succeeded());
  EXPECT_EQ(existing->provider, platform::kSoftwareKeyProvider);
  const Bytes blob = *exportECCPublicBlob(existing->key);

  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  EXPECT_EQ(readBytes(PubKeyPath(dataRoot())), blob);
  // When an existing key is opened, the container file holds only its name, without the provider
  // line a newly made key gets.
  EXPECT_EQ(readText(KeyContainerPath(dataRoot())), kDefaultKeyContainerName);
}

TEST_F(VerifyCacheTest, KeyLostFromItsProvider) {
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  // Deleting the key storage directory loses the software key, while the public key and
  // fingerprint files remain.
  fs::remove_all(dir_.path() / "keys");
  // The files still agree with each other, so nothing looks wrong yet...
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  // ...until a record is to be signed.
  const fs::path node = installNode("v20.11.1");
  EXPECT_THAT(SignNodeCache(node.string()),
              FailedWithMessage("persisted verify key \"BrindleSoftware.RIX.VerifyCache\" not found"));
  // The failed signing writes no record.
  EXPECT_EQ(recordCount(), 0u);

  // With a broken fingerprint a new key is made and bound.
  std::ofstream(PubKeyFingerprintPath(dataRoot())) << "broken";
  // A fingerprint mismatch with no openable key provisions a new key and binds its public half.
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  EXPECT_THAT(loadTrustedPublicKey(dataRoot()), Succeeded());
  EXPECT_THAT(SignNodeCache(node.string()), Succeeded());
}

TEST_F(VerifyCacheTest, NoKeyAnywhere) {
  ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
  std::ofstream(PubKeyFingerprintPath(dataRoot())) << "broken";
  // No token, and a key directory that cannot be made.
  fs::remove_all(dir_.path() / "keys");
  // A file where the key directory should be makes provisioning fail, and this fixture has no
  // token to fall back on.
  dir_.write("keys", "not a directory");
  // The message joins the mismatch, the open failure and the provisioning failure.
  EXPECT_THAT(EnsureVerifyKey(dataRoot()),
              FailedWithMessage("public key fingerprint mismatch and key open failed: persisted verify key "
                                "\"BrindleSoftware.RIX.VerifyCache\" not found / failed to provision verify signing "
                                "key \"BrindleSoftware.RIX.VerifyCache\""));
  fs::remove(PubKeyPath(dataRoot()));
  // With no public key file there is no mismatch to report, only the provisioning failure.
  EXPECT_THAT(EnsureVerifyKey(dataRoot()),
              FailedWithMessage("failed to provision verify signing key \"BrindleSoftware.RIX.VerifyCache\""));
}

TEST_F(VerifyCacheTest, BadDataRootsAndHandles) {
  // Blank roots and the current directory, with or without blanks and a slash, are all treated as
  // empty.
  for (const char* root : {"", "  ", ".", " ./ "}) {
    SCOPED_TRACE(root);
    EXPECT_THAT(EnsureVerifyKey(root), FailedWithMessage("data root is empty"));
  }
  dir_.write("file-root", "x");
  // A data root that is a regular file cannot hold the verify directory.
  EXPECT_THAT(EnsureVerifyKey((dir_.path() / "file-root").string()),
              FailedWithMessage(StartsWith("failed to create verify directory: ")));

  // A default-constructed handle is invalid, and each key operation refuses it.
  const platform::PersistedKey null;
  EXPECT_THAT(signPayload(null, asBytes("x")), FailedWithMessage("verify key handle is invalid"));
  EXPECT_THAT(verifySignatureWithKey(null, asBytes("x"), Bytes(64)), FailedWithMessage("verify key handle is invalid"));
  EXPECT_THAT(exportPublicKey(null, PubKeyPath(dataRoot())), FailedWithMessage("verify key handle is invalid"));
  // verifyECDSA rejects an empty public key or an empty signature.
  EXPECT_THAT(verifyECDSA({}, Bytes(64), Bytes(32)), FailedWithMessage(HasSubstr("empty")));
  EXPECT_THAT(verifyECDSA(Bytes(72), {}, Bytes(32)), FailedWithMessage(HasSubstr("empty")));
}

}  // namespace
}  // namespace rix::common::verifycache::testing
