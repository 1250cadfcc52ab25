/*
 * Checks the fixed preference and policy roots, the order lookups search them in, that they are
 * built once, and how joinRoot assembles a root from parts.
 */
#include "common/preferences/preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rix::common::preferences {
namespace {

using ::testing::ElementsAre;

TEST(Preferences, Roots) {
  EXPECT_EQ(UserRoot(), "HKCU/Software/Brindle Software/Preferences/rix");
  EXPECT_EQ(MachineRoot(), "HKLM/SOFTWARE/Brindle Software/Preferences/rix");
  EXPECT_EQ(UserPolicyRoot(), "HKCU/Software/Policies/Brindle Software/rix");
  EXPECT_EQ(MachinePolicyRoot(), "HKLM/SOFTWARE/Policies/Brindle Software/rix");
  // Writes go to the per-user root, which is also the last root searched.
  EXPECT_EQ(WriteRoot(), UserRoot());
  // Machine preferences outrank the user's own.
  EXPECT_THAT(LookupRoots(), ElementsAre(MachinePolicyRoot(), UserPolicyRoot(), MachineRoot(), WriteRoot()));
}

TEST(Preferences, RootsAreComputedOnceAndShared) {
  // Equal addresses show that each call returns the same stored object, not a freshly built value.
  EXPECT_EQ(&LookupRoots(), &LookupRoots());
  EXPECT_EQ(&UserRoot(), &UserRoot());
}

TEST(Preferences, JoinRootTrimsAndDropsEmptyParts) {
  // Each part is trimmed, and empty or blank parts are dropped before joining with '/'. If none
  // remain, the result is empty.
  EXPECT_EQ(internal::joinRoot({" HKCU/Software ", "", " \t", " Org ", "app"}), "HKCU/Software/Org/app");
  EXPECT_EQ(internal::joinRoot({"", " "}), "");
}

}  // namespace
}  // namespace rix::common::preferences
