/*
 * Checks how values under the policy roots limit what Put accepts and what Global and Get report.
 * Each test seeds preference roots through the fixture's put helper, then calls Put, Get or Global
 * and compares the exact outcome. A Put on a policy-managed key fails, and the message ends with
 * the effective value as the loaded field would show it: booleans as true or false, lists joined
 * by commas, secrets redacted. The last test fixes comparableValue, the normalised text form of a
 * registry value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/settings/settings.h"
#include "settings_fixture.h"
#include "support/matchers.h"

namespace rix::common::settings {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using Strs = std::vector<std::string>;

TEST_F(SettingsTest, PolicyManagedSettingsCannotChange) {
  // The DWORD 1 appears in the message as true, the boolean form of the loaded field, not as the
  // stored integer.
  put(userPolicy(), "AutoUse", std::uint32_t{1});
  EXPECT_THAT(Put("auto_use", std::string("0")),
              FailedWithMessage("\"auto_use\" is managed by policy and cannot be changed (effective value: true)"));
  // Policy on one key leaves other keys writable.
  EXPECT_THAT(Put("auto_install", std::string("1")), Succeeded());
}

TEST_F(SettingsTest, PolicySecretIsNeverShown) {
  put(machinePolicy(), "ProxyAuth", std::string("user:hunter2"));
  auto r = Put("proxy_auth", std::string("x"));
  EXPECT_THAT(r, FailedWithMessage(
                     "\"proxy_auth\" is managed by policy and cannot be changed (effective value: (redacted))"));
  // A whitespace-only secret still blocks the write, but the message then drops the
  // effective-value part entirely instead of showing (redacted).
  put(machinePolicy(), "ProxyAuth", std::string("   "));
  EXPECT_THAT(Put("proxy_auth", std::string("x")),
              FailedWithMessage("\"proxy_auth\" is managed by policy and cannot be changed"));
}

TEST_F(SettingsTest, PolicyListIsShownJoined) {
  // A single comma string is trimmed around the whole value; the list case below has each entry
  // trimmed and the empty entry dropped before joining.
  put(machinePolicy(), "MirrorNode", std::string(" https://a.example.com,https://b.example.com "));
  EXPECT_THAT(Put("node_mirror", std::string("https://c.example.com")),
              FailedWithMessage("\"node_mirror\" is managed by policy and cannot be changed "
                                "(effective value: https://a.example.com,https://b.example.com)"));
  put(machinePolicy(), "MirrorNpm", Strs{" https://a.example.com ", "", "https://b.example.com"});
  EXPECT_THAT(Put("npm_mirror", std::string("https://c.example.com")),
              FailedWithMessage("\"npm_mirror\" is managed by policy and cannot be changed "
                                "(effective value: https://a.example.com,https://b.example.com)"));
}

TEST_F(SettingsTest, TimestampsPreferTheUsersOwnValue) {
  // LastNewsCheck takes the user value even though the machine root also has one, while
  // OperatingMode in the same setup still takes the machine value.
  put(machine(), "LastNewsCheck", std::string("2026-01-01 00:00:00"));
  put(user(), "LastNewsCheck", std::string("2026-12-01 08:00:00"));
  put(machine(), "OperatingMode", std::string("link"));
  put(user(), "OperatingMode", std::string("shim"));
  const Settings s = *Global();
  EXPECT_EQ(s.LastNewsCheck, "2026-12-01 08:00:00");
  EXPECT_EQ(std::get<std::string>(**Get("last_news_check")), "2026-12-01 08:00:00");
  EXPECT_EQ(s.Mode, "link");
}

TEST_F(SettingsTest, TimestampOnlyUnderPolicyStillApplies) {
  // Only a user-policy timestamp exists here, and Global loads it.
  put(userPolicy(), "LastSyncCheck", std::string("2026-05-05 05:05:05"));
  EXPECT_EQ(Global()->LastSyncCheck, "2026-05-05 05:05:05");
}

TEST_F(SettingsTest, SecuritySettingsIgnorePolicyOnGet) {
  put(machinePolicy(), "AllowedSigners", Strs{"Policy Org"});
  put(user(), "AllowedSigners", Strs{"User Org"});
  // Get reads allowed_signers past policy and returns the user's list, while Global loads the
  // policy list and Put is refused citing it.
  EXPECT_EQ(std::get<Strs>(**Get("allowed_signers")), Strs{"User Org"});
  EXPECT_EQ(Global()->AllowedSigners, Strs{"Policy Org"});
  EXPECT_THAT(Put("allowed_signers", std::string("Other")),
              FailedWithMessage("\"allowed_signers\" is managed by policy and cannot be changed "
                                "(effective value: Policy Org)"));
}

TEST_F(SettingsTest, ComparableValueForms) {
  // A missing value compares as empty text; strings and byte buffers are trimmed, booleans are
  // spelled out and integers are printed in decimal.
  EXPECT_EQ(internal::comparableValue(std::nullopt), "");
  EXPECT_EQ(internal::comparableValue(Value(std::string("  a "))), "a");
  EXPECT_EQ(internal::comparableValue(Value(false)), "false");
  EXPECT_EQ(internal::comparableValue(Value(std::uint64_t{42})), "42");
  EXPECT_EQ(internal::comparableValue(Value(registry::Bytes{' ', 'h', 'i', ' '})), "hi");
}

}  // namespace
}  // namespace rix::common::settings
