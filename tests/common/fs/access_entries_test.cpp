/*
 * Checks the fixed access entry lists for hardened directories, the shim directory and the proxy
 * executable, in both the locked and unlocked forms, entry by entry and in order.
 */
#include "common/fs/access_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::common::fs::internal {
namespace {

using platform::AccessEntry;
using platform::Principal;
using rix::testing::Succeeded;

// Masks as the Windows access lists carry them.
TEST(AccessEntries, FixedListsInTheOrderTheyAreApplied) {
  // The last entry of each list names the current user, so the test needs it.
  Result<platform::UserId> me = platform::currentUser();
  ASSERT_THAT(me, Succeeded());
  // All lists share the same five principals in this order; only the three masks differ.
  auto list = [&](std::uint32_t everyone, std::uint32_t creatorOwner, std::uint32_t user) {
    return std::vector<AccessEntry>{
        {Principal::System, 0x10000000, {}},
        {Principal::Administrators, 0x10000000, {}},
        {Principal::AuthenticatedUsers, everyone, {}},
        {Principal::CreatorOwner, creatorOwner, {}},
        {Principal::User, user, *me},
    };
  };
  std::vector<AccessEntry> hardened = list(0xA0000000, 0x10000000, 0);
  // The hardened list has no entry for the user, so the last one is dropped.
  hardened.pop_back();
  EXPECT_EQ(hardenedExplicitAccess(), hardened);

  struct Case {
    const char* name;
    Result<std::vector<AccessEntry>> got;
    std::vector<AccessEntry> want;
  } cases[] = {
      {"shim locked", shimDirectoryExplicitAccess(false), list(0xA0000000, 0xA0040000, 0xA0040000)},
      {"shim unlocked", shimDirectoryExplicitAccess(true), list(0xA0000000, 0x10050156, 0xA0050156)},
      {"proxy locked", proxyExecutableExplicitAccess(false), list(0x001200A9, 0x001600A9, 0x001600A9)},
      {"proxy unlocked", proxyExecutableExplicitAccess(true), list(0x001200A9, 0x001701BF, 0x001701BF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_THAT(c.got, Succeeded());
    // Vector equality also checks the order of the entries.
    EXPECT_EQ(*c.got, c.want);
  }
}

}  // namespace
}  // namespace rix::common::fs::internal
