// The registry store's contract, run against the store this build links.
#include "platform/registry_store.h"
#include "platform/posix/registry_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/subprocess.h"

namespace rix::platform {
namespace {

using common::errors::codeOf;
using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto kHkcu = RegistryHive::CurrentUser;
constexpr std::uint32_t kQuery = regaccess::kQueryValue;
constexpr std::uint32_t kEnumerate = regaccess::kEnumerateSubKeys;
constexpr std::uint32_t kSet = regaccess::kSetValue;

class RegistryStoreTest : public ::testing::Test {
 protected:
  RegistryKey create(std::string_view path, std::uint32_t access = regaccess::kAllAccess) {
    Result<RegistryKey> key = store.createKey(kHkcu, path, access);
    EXPECT_THAT(key, Succeeded());
    return *key;
  }

  rix::testing::RegistrySandbox sandbox;
  RegistryStore store = RegistryStore::current();
};

TEST_F(RegistryStoreTest, LivesWhereTheEnvironmentSays) {
  EXPECT_EQ(posix::hiveFile(store, kHkcu), sandbox.directory() / "HKEY_CURRENT_USER.db");
  EXPECT_EQ(posix::hiveFile(store, RegistryHive::LocalMachine), sandbox.directory() / "HKEY_LOCAL_MACHINE.db");
}

TEST_F(RegistryStoreTest, MissingHiveReadsAsEmptyAndIsNotCreatedByReading) {
  Result<RegistryKey> root = store.openKey(kHkcu, "", regaccess::kRead);
  ASSERT_THAT(root, Succeeded());
  EXPECT_THAT(root->subKeyNames(), Succeeded());
  EXPECT_THAT(*root->subKeyNames(), IsEmpty());
  EXPECT_THAT(*root->values(), IsEmpty());
  EXPECT_THAT(root->value("x"), FailedWith(Kind::NotFound));

  Result<RegistryKey> missing = store.openKey(kHkcu, "Software", regaccess::kAllAccess);
  ASSERT_THAT(missing, FailedWith(Kind::NotFound));
  EXPECT_EQ(codeOf(missing.error()), 2);
  EXPECT_EQ(missing.error().message(), "The system cannot find the file specified.");
  EXPECT_THAT(store.deleteKey(kHkcu, "Software"), FailedWith(Kind::NotFound));
  EXPECT_FALSE(std::filesystem::exists(posix::hiveFile(store, kHkcu)));
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
  create("Software\\Brindle Software\\Preferences");
  create("SOFTWARE\\BRINDLE SOFTWARE\\preferences\\rix");
  Result<RegistryKey> key = store.openKey(kHkcu, "software\\brindle software\\PREFERENCES\\", kEnumerate);
  ASSERT_THAT(key, Succeeded());
  EXPECT_THAT(*key->subKeyNames(), ElementsAre("rix"));
  EXPECT_THAT(*store.openKey(kHkcu, "", kEnumerate)->subKeyNames(), ElementsAre("Software"));
  EXPECT_THAT(*store.openKey(kHkcu, "Software", kEnumerate)->subKeyNames(), ElementsAre("Brindle Software"));

  RegistryKey values = create("Software\\V");
  ASSERT_THAT(values.setValue("Proxy", stringValue("a")), Succeeded());
  ASSERT_THAT(values.setValue("PROXY", stringValue("b")), Succeeded());
  EXPECT_THAT(*values.valueNames(), ElementsAre("Proxy"));
  EXPECT_EQ(*values.value("proxy"), stringValue("b"));
}

TEST_F(RegistryStoreTest, SubKeysEnumerateInCaseInsensitiveOrder) {
  for (const char* name : {"b", "_z", "A", "C", "a1"}) create(std::string("K\\") + name);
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
  for (const auto& v : want) ASSERT_THAT(key.setValue(v.name, v.value), Succeeded());
  // Replacing a value keeps its place.
  ASSERT_THAT(key.setValue("Z-MULTI", multiStringValue(std::vector<std::string>{"only"})), Succeeded());

  Result<std::vector<NamedRegistryValue>> got = store.openKey(kHkcu, "software\\types", kQuery)->values();
  ASSERT_THAT(got, Succeeded());
  ASSERT_EQ(got->size(), want.size());
  for (size_t i = 1; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ((*got)[i].name, want[i].name);
    EXPECT_EQ((*got)[i].value, want[i].value);
  }
  EXPECT_EQ((*got)[0].name, "z-multi");
  EXPECT_EQ((*got)[0].value, multiStringValue(std::vector<std::string>{"only"}));
  EXPECT_EQ(dwordValue(0x01020304).data, (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(stringValue("A").data, (std::vector<std::uint8_t>{'A', 0, 0, 0}));
}

TEST_F(RegistryStoreTest, DeletingValuesAndKeys) {
  RegistryKey parent = create("P");
  RegistryKey child = create("P\\Child");
  ASSERT_THAT(child.setValue("v", dwordValue(1)), Succeeded());

  EXPECT_THAT(child.deleteValue("missing"), FailedWith(Kind::NotFound));
  EXPECT_THAT(child.deleteValue("V"), Succeeded());
  EXPECT_THAT(child.value("v"), FailedWith(Kind::NotFound));

  // A key with sub-keys, and a hive's root, are refused as Windows refuses them.
  Status withChildren = store.deleteKey(kHkcu, "P");
  ASSERT_THAT(withChildren, FailedWith(Kind::AccessDenied));
  EXPECT_EQ(codeOf(withChildren.error()), 5);
  EXPECT_THAT(store.deleteKey(kHkcu, ""), FailedWith(Kind::AccessDenied));

  ASSERT_THAT(child.setValue("v", dwordValue(1)), Succeeded());
  EXPECT_THAT(parent.deleteSubKey("child"), Succeeded());
  EXPECT_THAT(parent.deleteSubKey("child"), FailedWith(Kind::NotFound));
  EXPECT_THAT(*parent.subKeyNames(), IsEmpty());

  // The handle of a deleted key stays, and says so; a new key of the same
  // name does not bring its values back.
  for (const Status& s : {child.setValue("v", dwordValue(2)), child.deleteValue("v")}) {
    EXPECT_EQ(codeOf(s.error()), 1018);
  }
  EXPECT_EQ(codeOf(child.value("v").error()), 1018);
  EXPECT_EQ(codeOf(child.values().error()), 1018);
  EXPECT_THAT(*create("P\\Child").values(), IsEmpty());
  EXPECT_THAT(store.deleteKey(kHkcu, "P\\Child"), Succeeded());
  EXPECT_THAT(store.deleteKey(kHkcu, "P"), Succeeded());
}

TEST_F(RegistryStoreTest, HandlesHaveOnlyTheRightsTheyWereOpenedWith) {
  ASSERT_THAT(create("R").setValue("v", dwordValue(1)), Succeeded());
  RegistryKey enumerateOnly = *store.openKey(kHkcu, "R", kEnumerate);
  EXPECT_THAT(enumerateOnly.value("v"), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(enumerateOnly.values(), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(enumerateOnly.setValue("v", dwordValue(2)), FailedWith(Kind::AccessDenied));
  RegistryKey queryOnly = *store.openKey(kHkcu, "R", kQuery);
  EXPECT_THAT(queryOnly.subKeyNames(), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(queryOnly.deleteValue("v"), FailedWith(Kind::AccessDenied));
  RegistryKey setOnly = *store.openKey(kHkcu, "R", kSet);
  EXPECT_THAT(setOnly.setValue("v", dwordValue(3)), Succeeded());
  EXPECT_THAT(setOnly.value("v"), FailedWith(Kind::AccessDenied));
}

TEST_F(RegistryStoreTest, MalformedKeyPaths) {
  for (const char* path : {"a\\\\b", "\\a", "a\\\\"}) {
    SCOPED_TRACE(path);
    Result<RegistryKey> created = store.createKey(kHkcu, path, kSet);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(codeOf(created.error()), 161);
    EXPECT_EQ(codeOf(store.openKey(kHkcu, path, kQuery).error()), 161);
  }
}

TEST_F(RegistryStoreTest, DenyListRefusesRightsOnTheKeyAndBelow) {
  ASSERT_THAT(create("Open\\Deep").setValue("v", dwordValue(1)), Succeeded());
  create("ReadDenied\\Deep");
  create("WriteDenied\\Deep");
  ASSERT_THAT(posix::setDenial(store, kHkcu, "readdenied", posix::RegistryDenial::Read), Succeeded());
  ASSERT_THAT(posix::setDenial(store, kHkcu, "WriteDenied", posix::RegistryDenial::Write), Succeeded());
  ASSERT_THAT(posix::setDenial(store, kHkcu, "Both", posix::RegistryDenial::Both), Succeeded());  // not created yet

  struct Case {
    const char* path;
    std::uint32_t access;
    bool create;
    bool denied;
  } cases[] = {
      {"Open\\Deep", regaccess::kAllAccess, false, false},
      {"ReadDenied", kQuery, false, true},
      {"ReadDenied\\Deep", kEnumerate, false, true},
      {"ReadDenied\\Deep", kSet, false, false},
      {"ReadDenied\\New", kSet, true, false},
      {"ReadDeniedSibling", kQuery, true, false},  // a prefix of the name is another key
      {"WriteDenied", regaccess::kRead, false, false},
      {"WriteDenied\\Deep", kSet, false, true},
      {"WriteDenied\\New", kQuery, true, true},  // creating is writing to the parent
      {"WriteDenied\\Deep", kQuery, true, false},  // an existing key is only opened
      {"Both", kQuery, true, true},
      {"Both\\Later", kSet, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.path << " access " << c.access << (c.create ? " create" : " open"));
    Result<RegistryKey> key = c.create ? store.createKey(kHkcu, c.path, c.access) : store.openKey(kHkcu, c.path, c.access);
    if (c.denied) {
      ASSERT_THAT(key, FailedWith(Kind::AccessDenied));
      EXPECT_EQ(codeOf(key.error()), 5);
      EXPECT_EQ(key.error().message(), "Access is denied.");
    } else {
      EXPECT_THAT(key, Succeeded());
    }
  }
  EXPECT_THAT(store.deleteKey(kHkcu, "WriteDenied\\Deep"), FailedWith(Kind::AccessDenied));
  // Names of denied sub-keys still enumerate.
  EXPECT_THAT(*store.openKey(kHkcu, "", kEnumerate)->subKeyNames(),
              ElementsAre("Open", "ReadDenied", "ReadDeniedSibling", "WriteDenied"));

  ASSERT_THAT(posix::setDenial(store, kHkcu, "READDENIED", posix::RegistryDenial::None), Succeeded());
  EXPECT_THAT(store.openKey(kHkcu, "ReadDenied\\Deep", kQuery), Succeeded());
  // A denial of the hive's root covers the whole hive.
  ASSERT_THAT(posix::setDenial(store, kHkcu, "", posix::RegistryDenial::Write), Succeeded());
  EXPECT_THAT(store.createKey(kHkcu, "Open\\Deep", kSet), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(store.openKey(kHkcu, "Open\\Deep", kQuery), Succeeded());
}

// Runs `body` as a user other than the owner of the hive files: as root,
// in a child process that has become nobody; otherwise in this process.
void asOtherUser(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    if (ok) body();
    ::_exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks as another user failed";
}

TEST_F(RegistryStoreTest, FilePermissionsGiveAccessDenied) {
  ASSERT_THAT(create("Software\\Shared").setValue("v", stringValue("x")), Succeeded());
  std::filesystem::path dir = sandbox.directory();
  // The owner may read and write; everyone else may only read.
  ::chmod(dir.c_str(), 0755);
  for (const char* name : {"HKEY_CURRENT_USER.db", "HKEY_CURRENT_USER.db-wal", "HKEY_CURRENT_USER.db-shm"}) {
    if (std::filesystem::exists(dir / name)) ::chmod((dir / name).c_str(), ::geteuid() == 0 ? 0644 : 0444);
  }
  if (::geteuid() != 0) ::chmod(dir.c_str(), 0555);
  std::filesystem::path machineHive = posix::hiveFile(store, RegistryHive::LocalMachine);

  asOtherUser([&] {
    RegistryStore other = posix::registryInDirectory(dir);
    Result<RegistryKey> read = other.openKey(kHkcu, "software\\shared", regaccess::kRead);
    ASSERT_THAT(read, Succeeded());
    EXPECT_EQ(*read->value("v"), stringValue("x"));
    EXPECT_THAT(other.openKey(kHkcu, "Software\\Shared", kSet), FailedWith(Kind::AccessDenied));
    EXPECT_THAT(other.createKey(kHkcu, "Software\\New", kSet), FailedWith(Kind::AccessDenied));
    EXPECT_THAT(other.deleteKey(kHkcu, "Software\\Shared"), FailedWith(Kind::AccessDenied));
    // A hive that does not exist yet cannot be made in a directory we may not write.
    EXPECT_THAT(other.openKey(RegistryHive::LocalMachine, "", regaccess::kRead), Succeeded());
    EXPECT_THAT(other.createKey(RegistryHive::LocalMachine, "SOFTWARE", kSet), FailedWith(Kind::AccessDenied));
    EXPECT_FALSE(std::filesystem::exists(machineHive));
  });
  ::chmod(dir.c_str(), 0700);
}

// Two processes each write 1,000 distinct values into one key at the same
// time; none may be lost.
TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
  const std::string writer = std::string(SYNC_BINARY_DIR) + "/bin/registry_race_writer";
  // Each writer waits for its standard input to close, so both start together.
  rix::testing::Subprocess first({writer, "first", "1000"});
  rix::testing::Subprocess second({writer, "second", "1000"});
  first.closeInput();
  second.closeInput();
  for (rix::testing::Subprocess* writerProcess : {&first, &second}) {
    rix::testing::ProgramExit exit = writerProcess->finish();
    EXPECT_EQ(exit.status, 0) << exit.err;
  }

  Result<std::vector<NamedRegistryValue>> values = store.openKey(kHkcu, "Software\\Race", kQuery)->values();
  ASSERT_THAT(values, Succeeded());
  std::set<std::string> names;
  for (const auto& v : *values) {
    names.insert(v.name);
    EXPECT_EQ(v.value, stringValue("value of " + v.name)) << v.name;
  }
  EXPECT_EQ(values->size(), 2000u);
  EXPECT_EQ(names.size(), 2000u);
  EXPECT_TRUE(names.contains("first-0") && names.contains("first-999") && names.contains("second-999"));
}

}  // namespace
}  // namespace rix::platform
