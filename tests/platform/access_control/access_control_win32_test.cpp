// Access control on Windows: the hidden attribute, the account's SID, and
// access lists written and read back through the system's security calls.
#include "platform/access_control.h"

#include <windows.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::Succeeded;
using namespace access;
namespace fs = std::filesystem;

TEST(AccessControlWindows, HidingSetsTheHiddenAttributeAndKeepsTheOthers) {
  rix::testing::TempDir temp;
  const fs::path dir = temp.path() / "cache";
  fs::create_directory(dir);
  // The attributes before hiding, so the later check can require that exactly the hidden bit was
  // added and no other bit changed.
  const DWORD before = GetFileAttributesW(dir.c_str());
  ASSERT_NE(before, INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(before & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_THAT(hideDirectory(dir), Succeeded());
  EXPECT_EQ(GetFileAttributesW(dir.c_str()), before | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_THAT(hideDirectory(dir), Succeeded());  // again: nothing changes
  EXPECT_THAT(hideDirectory(temp.path() / "missing"), FailedWith(Kind::NotFound));
}

TEST(AccessControlWindows, TheCurrentUserIsNamedByItsSid) {
  Result<UserId> user = currentUser();
  ASSERT_THAT(user, Succeeded());
  // S-1-5- is the NT authority prefix that account SIDs carry in their string form.
  EXPECT_THAT(user->value, ::testing::StartsWith("S-1-5-"));
}

TEST(AccessControlWindows, ProtectedDaclDecidesWhetherOthersMayWrite) {
  rix::testing::TempDir temp;
  const fs::path dir = temp.path() / "shims";
  fs::create_directory(dir);
  Result<UserId> user = currentUser();
  ASSERT_THAT(user, Succeeded());
  const AccessEntry owners[] = {{Principal::System, kGenericAll, {}},
                                {Principal::Administrators, kGenericAll, {}},
                                {Principal::User, kGenericAll, *user}};
  // With only system, administrators and the current user listed, nobody else may write.
  ASSERT_THAT(setProtectedAccess(dir, owners), Succeeded());
  EXPECT_THAT(othersMayWrite(dir), ::testing::Optional(false));

  const AccessEntry shared[] = {{Principal::System, kGenericAll, {}},
                                {Principal::Users, kGenericRead | kGenericWrite, {}}};
  // Replacing the list so the Users group holds generic write must flip the answer to true on the
  // same directory.
  ASSERT_THAT(setProtectedAccess(dir, shared), Succeeded());
  EXPECT_THAT(othersMayWrite(dir), ::testing::Optional(true));
  // A missing path must report NotFound rather than fail in some other way.
  EXPECT_THAT(setProtectedAccess(temp.path() / "missing", owners), FailedWith(Kind::NotFound));
}

}  // namespace
}  // namespace rix::platform
