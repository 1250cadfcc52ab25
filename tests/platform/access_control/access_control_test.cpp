// The access-control stand-in against real directories: mode bits and
// POSIX ACLs are what it reads and writes.
#include "platform/access_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/posix_acl.h"
#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using posix::AclList;
using rix::testing::FailedWith;
using rix::testing::Succeeded;
using namespace access;
namespace fs = std::filesystem;

// Generic read plus generic execute. The hardened lists below give it to authenticated users and
// expect it to come out as r-x.
constexpr std::uint32_t kReadExecute = kGenericRead | kGenericExecute;

class AccessControlTest : public ::testing::Test {
 protected:
  // Creates a directory under the test's temporary root and sets its mode with chmod, so the
  // process umask cannot change the bits a case starts from. A failed chmod is reported, but the
  // path is still returned.
  fs::path dir(const std::string& name, mode_t mode) {
    fs::path p = temp_.path() / name;
    fs::create_directory(p);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
  }
  // Keeps the permission bits together with set-user-ID, set-group-ID and sticky (07777) and drops
  // the file-type bits. So 02755 and 0755 compare as different.
  static mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Text form of one ACL list. A read that fails yields a marker that can never equal an expected
  // list.
  static std::string acl(const fs::path& p, AclList list) { return posix::aclText(p, list).value_or("(unreadable)"); }

  rix::testing::TempDir temp_;
};

TEST_F(AccessControlTest, OthersMayWriteByModeBitsAndAclEntries) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* access;     // extended access list, or nullptr
    const char* inherited;  // default list, or nullptr
    bool writable;
  } cases[] = {
      {"private", 0755, nullptr, nullptr, false},
      {"owner only", 0700, nullptr, nullptr, false},
      {"group writable", 0775, nullptr, nullptr, true},
      {"others writable", 0757, nullptr, nullptr, true},
      // Entries the mask holds back still count: widening the mask is all it takes.
      {"named user", 0755, "u::rwx,u:65534:rwx,g::r-x,m::r-x,o::r-x", nullptr, true},
      {"named user reads", 0755, "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::r-x", nullptr, false},
      {"owner named again", 0755, "u::rwx,u:0:rwx,g::r-x,m::r-x,o::r-x", nullptr, false},
      {"named group", 0755, "u::rwx,g::r-x,g:65534:rwx,m::r-x,o::r-x", nullptr, true},
      {"inherited group write", 0755, nullptr, "u::rwx,g::rwx,o::r-x", true},
      {"inherited named user", 0755, nullptr, "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::r-x", true},
      {"inherited private", 0755, nullptr, "u::rwx,g::r-x,o::r-x", false},
  };
  // Each case gets its own directory named after it, so a list set by one case never reaches
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = dir(c.name, c.mode);
    if (c.access) {
      ASSERT_THAT(posix::setAcl(p, AclList::Access, c.access), Succeeded());
    }
    if (c.inherited) {
      ASSERT_THAT(posix::setAcl(p, AclList::Default, c.inherited), Succeeded());
    }
    // The expected answer depends on group and other mode bits and on named and default ACL
    // entries, not only on the owner's bits.
    Result<bool> got = othersMayWrite(p);
    ASSERT_THAT(got, Succeeded());
    EXPECT_EQ(*got, c.writable);
  }
  // A missing path must come back as an error, not as a "not writable" answer.
  EXPECT_THAT(othersMayWrite(temp_.path() / "missing"), FailedWith(Kind::NotFound));
}

TEST_F(AccessControlTest, ProtectedAccessReplacesModeAndEveryExtendedEntry) {
  // Starts from the loosest state: 02777, named write entries and a default list. Each of them
  // must be removed.
  fs::path p = dir("managed", 02777);
  ASSERT_THAT(posix::setAcl(p, AclList::Access, "u::rwx,u:65534:rwx,g::rwx,g:65534:rwx,m::rwx,o::rwx"), Succeeded());
  ASSERT_THAT(posix::setAcl(p, AclList::Default, "u::rwx,g::rwx,o::rwx"), Succeeded());

  const std::vector<AccessEntry> hardened = {
      {Principal::System, kGenericAll, {}},
      {Principal::Administrators, kGenericAll, {}},
      {Principal::AuthenticatedUsers, kReadExecute, {}},
      {Principal::CreatorOwner, kGenericAll, {}},
  };
  ASSERT_THAT(setProtectedAccess(p, hardened), Succeeded());
  // CreatorOwner's all-rights entry is expected as the owner's rwx, and authenticated users'
  // read/execute as r-x for group and others. That gives 0755 with set-group-ID cleared. The named
  // entries and the whole default list are expected to be gone.
  EXPECT_EQ(modeOf(p), 0755u);
  EXPECT_EQ(acl(p, AclList::Access), "u::rwx,g::r-x,o::r-x");
  EXPECT_EQ(acl(p, AclList::Default), "");
  // Optional(false) matches a successful Result that holds false.
  EXPECT_THAT(othersMayWrite(p), ::testing::Optional(false));

  EXPECT_THAT(setProtectedAccess(temp_.path() / "missing", hardened), FailedWith(Kind::NotFound));
}

// The account's own entry decides the owner's bits; rights that only change
// the access list give no write.
TEST_F(AccessControlTest, OwnerBitsFollowTheUserEntry) {
  // On POSIX the current user's identity is the effective uid in decimal.
  Result<UserId> me = currentUser();
  ASSERT_THAT(me, Succeeded());
  EXPECT_EQ(me->value, std::to_string(::geteuid()));

  const std::uint32_t fileRead = kSynchronize | kReadControl | kFileReadData | kFileReadEa | kFileExecute |
                                 kFileReadAttributes;
  struct Case {
    const char* name;
    bool directory;
    std::uint32_t creatorOwner;
    std::uint32_t user;
    std::uint32_t everyone;
    mode_t mode;
  } cases[] = {
      {"dir locked", true, kReadExecute | kWriteDac, kReadExecute | kWriteDac, kReadExecute, 0555},
      {"dir unlocked", true, kGenericAll, kReadExecute | kWriteDac | kFileWriteData | kFileDeleteChild, kReadExecute,
       0755},
      {"file locked", false, fileRead | kWriteDac, fileRead | kWriteDac | kWriteOwner, fileRead, 0555},
      {"file unlocked", false, fileRead | kFileWriteData, fileRead | kFileWriteData | kFileAppendData, fileRead, 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = c.directory ? dir(c.name, 0777) : temp_.write(c.name, "MZ");
    // Set-user-ID and full access are set first, so the expected modes show that both are reset.
    ASSERT_EQ(::chmod(p.c_str(), 04777), 0);
    const std::vector<AccessEntry> entries = {
        {Principal::System, kGenericAll, {}},
        {Principal::Administrators, kGenericAll, {}},
        {Principal::AuthenticatedUsers, c.everyone, {}},
        {Principal::CreatorOwner, c.creatorOwner, {}},
        {Principal::User, c.user, *me},
    };
    // The owner's w bit follows write-data rights in the User entry. The unlocked rows add
    // kFileWriteData and expect 0755, while kWriteDac and kWriteOwner without it expect 0555.
    ASSERT_THAT(setProtectedAccess(p, entries), Succeeded());
    EXPECT_EQ(modeOf(p), c.mode);  // set-user-ID gone too
  }
}

TEST_F(AccessControlTest, HidingLooksTheDirectoryUp) {
  // Only the outcome is checked: success for an existing directory, NotFound for a missing one.
  EXPECT_THAT(hideDirectory(dir(".cache", 0755)), Succeeded());
  EXPECT_THAT(hideDirectory(temp_.path() / "missing"), FailedWith(Kind::NotFound));
}

}  // namespace
}  // namespace rix::platform
