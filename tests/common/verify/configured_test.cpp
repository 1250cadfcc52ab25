#include "common/verify/configured.h"

#include <gtest/gtest.h>

#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/settings/settings.h"
#include "common/verify/revocation.h"
#include "support/registry_sandbox.h"

namespace rix::common::verify {
namespace {

// Verification reads its revocation mode and thumbprint pins from the
// settings record, policy first.
TEST(ConfiguredTrust, ComesFromTheSettingsRecord) {
  rix::testing::RegistrySandbox sandbox;
  settings::internal::resetForTesting();
  EXPECT_EQ(EffectiveSeedRevocationMode(), "online");
  EXPECT_EQ(EffectiveRuntimeRevocationMode(), "cached");

  std::vector<std::string> user = {preferences::UserRoot() + "/AuthenticodeRevocation"};
  std::vector<std::string> pins = {preferences::MachinePolicyRoot() + "/AllowedThumbprints"};
  ASSERT_TRUE(registry::Put(std::string(" Disabled "), user).has_value());
  ASSERT_TRUE(registry::Put(std::vector<std::string>{"ab cd"}, pins).has_value());
  settings::Load(true);
  EXPECT_EQ(EffectiveSeedRevocationMode(), "disabled");
  EXPECT_EQ(configuredTrust().allowedThumbprints, std::vector<std::string>{"ab cd"});
  settings::internal::resetForTesting();
}

}  // namespace
}  // namespace rix::common::verify
