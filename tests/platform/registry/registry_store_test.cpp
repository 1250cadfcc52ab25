// The registry store's contract, run against the store this build links:
// the stand-in on Linux, the system's registry on Windows (in a scratch key
// the sandbox puts in place of the hives).
#include "platform/registry_store.h"

#include "registry_fixture.h"

namespace rix::platform {
namespace {

using namespace registry_test;

class RegistryStoreTest : public RegistryFixture {};

// A hive with no keys still opens at its root and lists nothing; only a named key below the root
// is missing.
TEST_F(RegistryStoreTest, AnEmptyHiveReadsAsEmpty) {
  Result<RegistryKey> root = store.openKey(kHkcu, "", regaccess::kRead);
  ASSERT_THAT(root, Succeeded());
  EXPECT_THAT(root->subKeyNames(), Succeeded());
  EXPECT_THAT(*root->subKeyNames(), IsEmpty());
  EXPECT_THAT(*root->values(), IsEmpty());
  EXPECT_THAT(root->value("x"), FailedWith(Kind::NotFound));

  Result<RegistryKey> missing = store.openKey(kHkcu, "Software", regaccess::kAllAccess);
  ASSERT_THAT(missing, FailedWith(Kind::NotFound));
  // The numeric code and the text are checked as well as the kind, so callers that show or compare
  // them see the same on either build.
  EXPECT_EQ(codeOf(missing.error()), 2);
  EXPECT_EQ(missing.error().message(), "The system cannot find the file specified.");
  EXPECT_THAT(store.deleteKey(kHkcu, "Software"), FailedWith(Kind::NotFound));
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
  create("Software\\Brindle Software\\Preferences");
  // This second create reuses the keys made above, whatever the case of its path; the open below
  // also accepts a trailing backslash.
  create("SOFTWARE\\BRINDLE SOFTWARE\\preferences\\rix");
  Result<RegistryKey> key = store.openKey(kHkcu, "software\\brindle software\\PREFERENCES\\", kEnumerate);
  ASSERT_THAT(key, Succeeded());
  EXPECT_THAT(*key->subKeyNames(), ElementsAre("rix"));
  // Each level keeps the case it had when first created, so the all-caps path above added only
  // "rix".
  EXPECT_THAT(*store.openKey(kHkcu, "", kEnumerate)->subKeyNames(), ElementsAre("Software"));
  EXPECT_THAT(*store.openKey(kHkcu, "Software", kEnumerate)->subKeyNames(), ElementsAre("Brindle Software"));

  RegistryKey values = create("Software\\V");
  ASSERT_THAT(values.setValue("Proxy", stringValue("a")), Succeeded());
  // PROXY replaces the value named Proxy: one name remains, in its first case, and it holds the
  // new data "b".
  ASSERT_THAT(values.setValue("PROXY", stringValue("b")), Succeeded());
  EXPECT_THAT(*values.valueNames(), ElementsAre("Proxy"));
  EXPECT_EQ(*values.value("proxy"), stringValue("b"));
}

TEST_F(RegistryStoreTest, SubKeysEnumerateInCaseInsensitiveOrder) {
  for (const char* name : {"b", "_z", "A", "C", "a1"}) create(std::string("K\\") + name);
  // The order follows if names are compared as uppercase: '_' (0x5F) then sorts after 'Z' (0x5A),
  // so "_z" comes last, while "A" and "a1" come before "b".
  EXPECT_THAT(*store.openKey(kHkcu, "K", kEnumerate)->subKeyNames(), ElementsAre("A", "a1", "b", "C", "_z"));
}

TEST_F(RegistryStoreTest, ValuesKeepTypeBytesAndCreationOrder) {
  RegistryKey key = create("Software\\Types");
  const std::vector<NamedRegistryValue> want = {
      {"z-multi", multiStringValue(std::vector<std::string>{"a", "", "b\xc3\xa9"})},
      {"", stringValue("default")},
      {"none", RegistryValue{regtype::kNone, {1, 2, 3}}},
      {"dword", dwordValue(0x01020304)},
      {"odd type", RegistryValue{0x12345678, {0xFF}}},
      {"empty binary", binaryValue({})},
      {"qword", qwordValue(0x0102030405060708)},
      {"expand", stringValue("%PATH%", regtype::kExpandSz)},
  };
  // The set covers the unnamed value, type none with data, a type number that has no name and
  // empty binary data, so each must come back byte for byte.
  for (const auto& v : want) ASSERT_THAT(key.setValue(v.name, v.value), Succeeded());
  // Replacing a value keeps its place.
  ASSERT_THAT(key.setValue("Z-MULTI", multiStringValue(std::vector<std::string>{"only"})), Succeeded());

  Result<std::vector<NamedRegistryValue>> got = store.openKey(kHkcu, "software\\types", kQuery)->values();
  ASSERT_THAT(got, Succeeded());
  ASSERT_EQ(got->size(), want.size());
  // Index 0 is skipped because z-multi was replaced after the loop; it is checked below with its
  // new data and its original first place.
  for (size_t i = 1; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ((*got)[i].name, want[i].name);
    EXPECT_EQ((*got)[i].value, want[i].value);
  }
  EXPECT_EQ((*got)[0].name, "z-multi");
  EXPECT_EQ((*got)[0].value, multiStringValue(std::vector<std::string>{"only"}));
  // dwordValue stores 0x01020304 as 04 03 02 01, and "A" becomes one UTF-16 unit ('A', 0) plus a
  // two-byte terminator.
  EXPECT_EQ(dwordValue(0x01020304).data, (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(stringValue("A").data, (std::vector<std::uint8_t>{'A', 0, 0, 0}));
}

TEST_F(RegistryStoreTest, DeletingValuesAndKeys) {
  RegistryKey parent = create("P");
  RegistryKey child = create("P\\Child");
  ASSERT_THAT(child.setValue("v", dwordValue(1)), Succeeded());

  EXPECT_THAT(child.deleteValue("missing"), FailedWith(Kind::NotFound));
  // Value names match regardless of case, so "V" removes the value set as "v".
  EXPECT_THAT(child.deleteValue("V"), Succeeded());
  EXPECT_THAT(child.value("v"), FailedWith(Kind::NotFound));

  // A key with sub-keys, and a hive's root, are refused as Windows refuses them.
  Status withChildren = store.deleteKey(kHkcu, "P");
  ASSERT_THAT(withChildren, FailedWith(Kind::AccessDenied));
  EXPECT_EQ(codeOf(withChildren.error()), 5);
  // Even an empty hive root cannot be deleted.
  EXPECT_THAT(store.deleteKey(kHkcu, ""), FailedWith(Kind::AccessDenied));

  ASSERT_THAT(child.setValue("v", dwordValue(1)), Succeeded());
  // The second call finds nothing, although the child handle is still held.
  EXPECT_THAT(parent.deleteSubKey("child"), Succeeded());
  EXPECT_THAT(parent.deleteSubKey("child"), FailedWith(Kind::NotFound));
  EXPECT_THAT(*parent.subKeyNames(), IsEmpty());

  // The handle of a deleted key stays, and says so; a new key of the same
  // name does not bring its values back.
  for (const Status& s : {child.setValue("v", dwordValue(2)), child.deleteValue("v")}) {
    // Every use of a handle whose key was deleted fails with this same code, whether it sets,
    // deletes, reads or lists.
    EXPECT_EQ(codeOf(s.error()), 1018);
  }
  EXPECT_EQ(codeOf(child.value("v").error()), 1018);
  EXPECT_EQ(codeOf(child.values().error()), 1018);
  // The recreated key is new and has no values, although "v" was set again just before the delete.
  EXPECT_THAT(*create("P\\Child").values(), IsEmpty());
  EXPECT_THAT(store.deleteKey(kHkcu, "P\\Child"), Succeeded());
  // P becomes deletable only after its child is gone.
  EXPECT_THAT(store.deleteKey(kHkcu, "P"), Succeeded());
}

TEST_F(RegistryStoreTest, HandlesHaveOnlyTheRightsTheyWereOpenedWith) {
  ASSERT_THAT(create("R").setValue("v", dwordValue(1)), Succeeded());
  RegistryKey enumerateOnly = *store.openKey(kHkcu, "R", kEnumerate);
  // Listing sub-keys is the only thing an enumerate right allows, so reading or setting values is
  // refused.
  EXPECT_THAT(enumerateOnly.value("v"), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(enumerateOnly.values(), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(enumerateOnly.setValue("v", dwordValue(2)), FailedWith(Kind::AccessDenied));
  RegistryKey queryOnly = *store.openKey(kHkcu, "R", kQuery);
  EXPECT_THAT(queryOnly.subKeyNames(), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(queryOnly.deleteValue("v"), FailedWith(Kind::AccessDenied));
  RegistryKey setOnly = *store.openKey(kHkcu, "R", kSet);
  // A set right allows writing a value but not reading it back.
  EXPECT_THAT(setOnly.setValue("v", dwordValue(3)), Succeeded());
  EXPECT_THAT(setOnly.value("v"), FailedWith(Kind::AccessDenied));
}

TEST_F(RegistryStoreTest, MalformedKeyPaths) {
  // Each path has an empty segment: a doubled separator, a leading one, or a doubled one at the
  // end. Both create and open refuse them with one code, while the single trailing separator above
  // is accepted.
  for (const char* path : {"a\\\\b", "\\a", "a\\\\"}) {
    SCOPED_TRACE(path);
    Result<RegistryKey> created = store.createKey(kHkcu, path, kSet);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(codeOf(created.error()), 161);
    EXPECT_EQ(codeOf(store.openKey(kHkcu, path, kQuery).error()), 161);
  }
}

}  // namespace
}  // namespace rix::platform
