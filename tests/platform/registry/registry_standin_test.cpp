// The registry stand-in's own behaviour: where its hives live, its deny
// list, file permissions and concurrent writers.
#include "platform/registry_store.h"
#include "platform/posix/registry_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "registry_fixture.h"
#include "support/subprocess.h"

namespace rix::platform {
namespace {

using namespace registry_test;

class RegistryStandInTest : public RegistryFixture {};

TEST_F(RegistryStandInTest, LivesWhereTheEnvironmentSays) {
  EXPECT_EQ(posix::hiveFile(store, kHkcu), sandbox.directory() / "HKEY_CURRENT_USER.db");
  EXPECT_EQ(posix::hiveFile(store, RegistryHive::LocalMachine), sandbox.directory() / "HKEY_LOCAL_MACHINE.db");
}

TEST_F(RegistryStandInTest, ReadingCreatesNoHive) {
  ASSERT_THAT(store.openKey(kHkcu, "", regaccess::kRead), Succeeded());
  EXPECT_THAT(store.openKey(kHkcu, "Software", regaccess::kRead), FailedWith(Kind::NotFound));
  EXPECT_FALSE(std::filesystem::exists(posix::hiveFile(store, kHkcu)));
}

TEST_F(RegistryStandInTest, DenyListRefusesRightsOnTheKeyAndBelow) {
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

TEST_F(RegistryStandInTest, FilePermissionsGiveAccessDenied) {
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
TEST_F(RegistryStandInTest, ConcurrentWritersLoseNothing) {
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
