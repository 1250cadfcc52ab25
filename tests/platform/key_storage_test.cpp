// Key storage contract, run against both providers: the software provider's
// key files and the platform provider on a SoftHSM2 token.
#include "platform/key_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <p11-kit/p11-kit.h>
#include <p11-kit/pkcs11.h>
#include <sys/stat.h>

#include <array>

#include "platform/posix/key_storage.h"
#include "support/bytes.h"
#include "support/matchers.h"
#include "support/scoped_env.h"
#include "support/softhsm_token.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using rix::testing::Bytes;
using rix::testing::digestOf;

// Exports into a buffer of the full P-256 blob size and trims it to the returned count; on failure
// the check fails and the blob comes back empty.
Bytes blobOf(const PersistedKey& key) {
  Bytes blob(kEccPublicP256BlobSize);
  auto n = key.exportPublicBlob(blob);
  EXPECT_THAT(n, Succeeded());
  blob.resize(n ? *n : 0);
  return blob;
}

// Same pattern for signatures: the buffer is sized to kEcdsaP256SignatureSize and cut to what
// signHash wrote.
Bytes signatureOf(const PersistedKey& key, const Bytes& digest) {
  Bytes sig(kEcdsaP256SignatureSize);
  auto n = key.signHash(digest, sig);
  EXPECT_THAT(n, Succeeded());
  sig.resize(n ? *n : 0);
  return sig;
}

class KeyStorageTest : public ::testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override {
    env_.set(posix::kKeyStorageDirVariable, (dir_.path() / "keys").string());
    if (GetParam() == kPlatformKeyProvider) {
      // The platform provider runs against a new SoftHSM2 token; the software case unsets the PKCS
      // #11 URI so that no value from the outer environment is set.
      token_ = rix::testing::SoftHsmToken::create();
      ASSERT_NE(token_, nullptr);
    } else {
      env_.unset(posix::kPkcs11UriVariable);
    }
  }
  KeyStorageProvider provider() {
    auto p = KeyStorageProvider::open(GetParam());
    EXPECT_THAT(p, Succeeded());
    return std::move(*p);
  }

  rix::testing::TempDir dir_;
  rix::testing::ScopedEnv env_;
  std::unique_ptr<rix::testing::SoftHsmToken> token_;
};

TEST_P(KeyStorageTest, CreatedKeyPersistsSignsAndExportsItsPublicBlob) {
  Bytes blob;
  Bytes sig;
  const Bytes digest = digestOf("payload");
  {
    KeyStorageProvider p = provider();
    EXPECT_EQ(p.name(), GetParam());
    auto key = p.createKey("Rix.Test");
    ASSERT_THAT(key, Succeeded());
    // An empty buffer asks only for the size needed: 72 bytes for the blob and 64 for the
    // signature.
    EXPECT_EQ(key->exportPublicBlob({}), kEccPublicP256BlobSize);
    EXPECT_EQ(key->signHash(digest, {}), kEcdsaP256SignatureSize);
    blob = blobOf(*key);
    // The key and provider are closed at the end of this block, before the key is opened again.
    sig = signatureOf(*key, digest);
  }
  // The header of an ECC public blob: magic "ECS1" and key length 32.
  ASSERT_EQ(blob.size(), 72u);
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 8), (Bytes{0x45, 0x43, 0x53, 0x31, 0x20, 0, 0, 0}));
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_THAT(verifyWithPublicBlob(blob, digest, sig), Succeeded());

  // A later provider finds the same key by name; the key outlives it.
  auto reopened = provider().openKey("Rix.Test");
  ASSERT_THAT(reopened, Succeeded());
  EXPECT_EQ(blobOf(*reopened), blob);
  EXPECT_THAT(reopened->verifySignature(digest, sig), Succeeded());
  EXPECT_THAT(verifyWithPublicBlob(blob, digest, signatureOf(*reopened, digest)), Succeeded());
}

TEST_P(KeyStorageTest, FailuresCarryTheCallAndStatus) {
  KeyStorageProvider p = provider();
  auto missing = p.openKey("Rix.Missing");
  // The message carries the call and status, and the same failure also maps to Kind::NotFound.
  EXPECT_THAT(missing, FailedWithMessage("NCryptOpenKey failed with status 0x80090016"));
  EXPECT_THAT(missing, FailedWith(common::errors::Kind::NotFound));

  auto key = p.createKey("Rix.Once");
  ASSERT_THAT(key, Succeeded());
  // Creating a name that already exists fails and doesn't overwrite the key.
  EXPECT_THAT(p.createKey("Rix.Once"), FailedWithMessage("NCryptCreatePersistedKey failed with status 0x8009000f"));

  const Bytes digest = digestOf("payload");
  Bytes sig = signatureOf(*key, digest);
  // One flipped bit must fail both the key's own check and the check against the blob.
  sig[10] ^= 1;
  EXPECT_THAT(key->verifySignature(digest, sig), FailedWithMessage("NCryptVerifySignature failed with status 0x80090006"));
  EXPECT_THAT(verifyWithPublicBlob(blobOf(*key), digest, sig),
              FailedWithMessage("BCryptVerifySignature failed with status 0xc000a000"));
  // Two names, two keys.
  auto other = p.createKey("Rix.Other");
  ASSERT_THAT(other, Succeeded());
  EXPECT_NE(blobOf(*other), blobOf(*key));
  // A signature made by key fails under other, so each name holds its own key pair.
  EXPECT_THAT(other->verifySignature(digest, signatureOf(*key, digest)), FailedWithMessage(::testing::HasSubstr("0x80090006")));

  // Closing twice must do no harm, and a closed key still fails with a call name and status.
  PersistedKey closed = std::move(*other);
  closed.close();
  EXPECT_FALSE(closed.valid());
  closed.close();
  EXPECT_THAT(closed.signHash(digest, {}), FailedWithMessage("NCryptSignHash(size) failed with status 0x80090027"));
}

// Each KeyStorageTest case runs once per provider; the name function gives the instances the
// suffixes Token and Software.
INSTANTIATE_TEST_SUITE_P(Providers, KeyStorageTest,
                         ::testing::Values(kPlatformKeyProvider, kSoftwareKeyProvider),
                         [](const auto& instance) {
                           return instance.param == kPlatformKeyProvider ? "Token" : "Software";
                         });

TEST(KeyStorageProviders, UnknownOrUnconfiguredProvidersDoNotOpen) {
  rix::testing::ScopedEnv env;
  // With no PKCS #11 URI set the platform provider doesn't open; an unknown provider name fails
  // with another status, and a URI naming a missing module fails with a message in place of a
  // status.
  env.unset(posix::kPkcs11UriVariable);
  EXPECT_THAT(KeyStorageProvider::open(kPlatformKeyProvider),
              FailedWithMessage("NCryptOpenStorageProvider(Microsoft Platform Crypto Provider) failed with status "
                                "0x80090035"));
  EXPECT_THAT(KeyStorageProvider::open("Some Provider"),
              FailedWithMessage("NCryptOpenStorageProvider(Some Provider) failed with status 0x8009001e"));
  env.set(posix::kPkcs11UriVariable, "pkcs11:token=x?module-path=/nonexistent/module.so");
  EXPECT_THAT(KeyStorageProvider::open(kPlatformKeyProvider),
              FailedWithMessage(::testing::StartsWith(
                  "NCryptOpenStorageProvider(Microsoft Platform Crypto Provider) failed: pkcs11 module")));
}

TEST(SoftwareKeyStorage, KeyFilesArePrivateToTheUser) {
  rix::testing::TempDir dir;
  rix::testing::ScopedEnv env;
  const std::filesystem::path keys = dir.path() / "nested" / "keys";
  env.set(posix::kKeyStorageDirVariable, keys.string());
  auto p = KeyStorageProvider::open(kSoftwareKeyProvider);
  ASSERT_THAT(p, Succeeded());
  // A name that looks like a path stays inside the directory.
  ASSERT_THAT(p->createKey("../../escape"), Succeeded());
  const std::filesystem::path file = posix::softwareKeyFile(keys, "../../escape");
  EXPECT_EQ(file.parent_path(), keys);
  struct stat st = {};
  ASSERT_EQ(::stat(keys.c_str(), &st), 0);
  // The key directory, created along with its nested parent, must be 0700 and the key file 0600.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keys), {}), 1);  // no ".tmp" left behind

  // A damaged key file is refused, not half-used.
  std::filesystem::resize_file(file, 10);
  EXPECT_THAT(p->openKey("../../escape"), FailedWithMessage("NCryptOpenKey failed with status 0x80090005"));
}

// Reads attributes of the token's objects straight through PKCS #11.
TEST(TokenKeyStorage, PrivateKeyNeverLeavesTheToken) {
  rix::testing::TempDir dir;
  rix::testing::ScopedEnv env;
  auto token = rix::testing::SoftHsmToken::create();
  ASSERT_NE(token, nullptr);
  {
    auto p = KeyStorageProvider::open(kPlatformKeyProvider);
    ASSERT_THAT(p, Succeeded());
    ASSERT_THAT(p->createKey("Rix.Sealed"), Succeeded());
  }
  // Loads the SoftHSM2 module directly through p11-kit, apart from the provider, which was closed
  // above, to read what the token stores.
  CK_FUNCTION_LIST* module = p11_kit_module_load(rix::testing::kSoftHsmModule, 0);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(p11_kit_module_initialize(module), CKR_OK);
  CK_SLOT_ID slots[8];
  CK_ULONG count = 8;
  // Only slots holding a token are listed; count goes in as the array size and comes back as the
  // number found.
  ASSERT_EQ(module->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
  ASSERT_GE(count, 1u);
  CK_SESSION_HANDLE session;
  ASSERT_EQ(module->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
  CK_UTF8CHAR pin[] = "1234";
  // Private objects can be seen only after a user login, so the search needs one.
  ASSERT_EQ(module->C_Login(session, CKU_USER, pin, 4), CKR_OK);
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  std::string label = "Rix.Sealed";
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_LABEL, label.data(), label.size()}};
  ASSERT_EQ(module->C_FindObjectsInit(session, query, 2), CKR_OK);
  CK_OBJECT_HANDLE key;
  // Exactly one private key must carry the label; count is reused for the number of objects found.
  ASSERT_EQ(module->C_FindObjects(session, &key, 1, &count), CKR_OK);
  module->C_FindObjectsFinal(session);
  ASSERT_EQ(count, 1u);

  // Each flag starts at the opposite of the expected value, so a read that leaves it unchanged
  // fails the check.
  CK_BBOOL sensitive = CK_FALSE, extractable = CK_TRUE, onToken = CK_FALSE;
  CK_ATTRIBUTE flags[] = {{CKA_SENSITIVE, &sensitive, sizeof sensitive},
                          {CKA_EXTRACTABLE, &extractable, sizeof extractable},
                          {CKA_TOKEN, &onToken, sizeof onToken}};
  EXPECT_EQ(module->C_GetAttributeValue(session, key, flags, 3), CKR_OK);
  EXPECT_EQ(sensitive, CK_TRUE);
  EXPECT_EQ(extractable, CK_FALSE);
  EXPECT_EQ(onToken, CK_TRUE);
  CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
  // The raw key value must be refused as sensitive, so the private key can't be read out.
  EXPECT_EQ(module->C_GetAttributeValue(session, key, &value, 1), CKR_ATTRIBUTE_SENSITIVE);

  module->C_CloseSession(session);
  p11_kit_module_finalize(module);
  p11_kit_module_release(module);
}

}  // namespace
}  // namespace rix::platform
