// A registry of its own for each test (support/registry_sandbox.h), and the
// names the registry tests share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"

namespace rix::platform::registry_test {

using common::errors::codeOf;
using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every registry test works in the current user's hive; the three rights below are single access
// bits, so a test can open a key with exactly one right and check what that handle may do.
inline constexpr auto kHkcu = RegistryHive::CurrentUser;
inline constexpr std::uint32_t kQuery = regaccess::kQueryValue;
inline constexpr std::uint32_t kEnumerate = regaccess::kEnumerateSubKeys;
inline constexpr std::uint32_t kSet = regaccess::kSetValue;

class RegistryFixture : public ::testing::Test {
 protected:
  // Creates the key under the current user's hive with the given rights, all of them by default,
  // and marks the test failed through EXPECT_THAT if creation fails.
  RegistryKey create(std::string_view path, std::uint32_t access = regaccess::kAllAccess) {
    Result<RegistryKey> key = store.createKey(kHkcu, path, access);
    EXPECT_THAT(key, Succeeded());
    return *key;
  }

  // Members are built in declaration order, so the sandbox exists before RegistryStore::current()
  // runs and the store finds the sandbox's registry.
  rix::testing::RegistrySandbox sandbox;
  RegistryStore store = RegistryStore::current();
};

}  // namespace rix::platform::registry_test
